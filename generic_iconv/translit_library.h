// The optional transliteration library, loaded once for all the conversions of the process that
// hold it, instead of once per open.
#pragma once

#include "generic_iconv/generic_iconv.h"

inline constexpr unsigned TRANSLIT_PATH_MAX = 4096;

// Where the library is, by the build's choice (translit_path.cpp): its path into `path`, or false
// when it names no file that this module can look for.
bool translit_library_path(char (&path)[TRANSLIT_PATH_MAX]);

// Takes a reference to the library at translit_library_path for one conversion: its handle and
// its "transliterate" function, or null for both when it cannot be loaded. Never fails the
// caller and leaves errno as it found it.
void translit_library_acquire(void **handle, translit_fn_t *fn);

// Gives back a reference that acquire gave with a handle other than null.
void translit_library_release();
