// A stand-in for the UTF-8 to MS-CP949 pair module while that module is not in the build: the
// same engine and encodings bound the other way round, with a reverse mapping built from the
// forward table when the stand-in is loaded, so that the bridge's reverse steps can be tested.
// The build uses the real module as soon as it has one.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/generic_iconv.h"

#include <cerrno>
#include <cstdlib>

namespace {

uint16_t cp949_of_ucs2[0x10000];
encoding_desc stand_in_cp949_desc;

int32_t stand_in_ucs4_to_inc(inc_t *code, const uint32_t *ucs4, int32_t ucs4_len) {
    if (ucs4_to_cp949_inc(code, ucs4, ucs4_len) > 0) return 4;
    if (ucs4[0] >= 0x10000 || cp949_of_ucs2[ucs4[0]] == 0) return 0;
    *code = cp949_of_ucs2[ucs4[0]];
    return 4;
}

__attribute__((constructor)) void build_reverse_mapping() {
    for (const auto &pair : uhang_uni_tbl)
        if (pair[1] < 0x10000 && cp949_of_ucs2[pair[1]] == 0)
            cp949_of_ucs2[pair[1]] = static_cast<uint16_t>(pair[0]);
    stand_in_cp949_desc = cp949_desc;
    stand_in_cp949_desc.ucs4_to_inc = stand_in_ucs4_to_inc;
}

} // namespace

extern "C" ICV_EXPORT void *_icv_open(void) {
    auto *st = static_cast<iconv_state *>(std::calloc(1, sizeof(iconv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return ICV_BAD_HANDLE;
    }
    st->from_enc = &utf8_desc;
    st->to_enc = &stand_in_cp949_desc;
    if (_generic_iconv_open(st) != 0) return st;
    const int err = errno;
    _icv_close(st);
    errno = err;
    return ICV_BAD_HANDLE;
}
