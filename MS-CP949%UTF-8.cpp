// The CP949 to UTF-8 pair: the one place that names the two encodings of this module.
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
    st->from_enc = &cp949_desc;
    st->to_enc = &utf8_desc;
    if (_generic_iconv_open(st) != 0) return st;

    // Release whatever the engine got before it failed; the caller is told why it failed, not
    // what the release did to errno.
    const int err = errno;
    _icv_close(st);
    errno = err;
    return ICV_BAD_HANDLE;
}

} // extern "C"
