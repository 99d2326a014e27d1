// A UTF-8 to CP949 pair for the host's tests where the build has none, built from the module's
// own encodings and engine, so that icvconv's reverse-direction features can be tested. It has
// the forward module's one-pair placeholder for the reverse table, so only ASCII and the
// user-defined rows have counterparts in CP949; Hangul has none.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/generic_iconv.h"

#include <cerrno>
#include <cstdlib>

extern "C" {

ICV_EXPORT void *_icv_open(void) {
    iconv_state *st = static_cast<iconv_state *>(std::calloc(1, sizeof(iconv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return ICV_BAD_HANDLE;
    }
    st->from_enc = &utf8_desc;
    st->to_enc = &cp949_desc;
    if (_generic_iconv_open(st) != 0) return st;
    const int err = errno;
    _icv_close(st);
    errno = err;
    return ICV_BAD_HANDLE;
}

} // extern "C"
