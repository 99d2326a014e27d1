// The optional transliteration library, loaded once for all the conversions of the process that
// hold it, instead of once per open.
#pragma once

#include "generic_iconv/generic_iconv.h"

// Where the library is: the build's choice, defined in translit_path.cpp.
extern const char translit_library_path[];

// Takes a reference to the library at translit_library_path for one conversion: its handle and
// its "transliterate" function, or null for both when it cannot be loaded. Never fails the
// caller and leaves errno as it found it.
void translit_library_acquire(void **handle, translit_fn_t *fn);

// Gives back a reference that acquire gave with a handle other than null.
void translit_library_release();
