// The path of the optional transliteration library. It is the one thing that copies of a module
// built for different places differ in, so the build gives it to this file alone.
#include "generic_iconv/translit_library.h"

#ifndef ICV_TRANSLIT_LIBRARY
#error "ICV_TRANSLIT_LIBRARY must give the transliteration library's path"
#endif

extern const char translit_library_path[] = ICV_TRANSLIT_LIBRARY;
