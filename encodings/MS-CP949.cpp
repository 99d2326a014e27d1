// The CP949 encoding: byte-level reader and writer, the mapping to and from UCS-4, descriptor.
#include "encodings/MS-CP949.h"

#include <cstring>

// Illegal input is measured so that no character is lost after it: a byte that cannot begin a
// character (0x80, 0xFF) is one byte of illegal input, even as the last byte. A lead whose pair
// yields no character (the second byte is outside its class, or the pair has no mapping) takes
// the second byte with it only when that byte is 0x80 or above; a second byte below 0x80 is a
// character of its own, so the lead alone is illegal and the next read starts at that byte.
// Pairs with a second byte of 0x80 or above that have no mapping (0xA2E6) are still read as
// codes: the mapping refuses them, and the loop measures them by the two bytes read.
int32_t read_cp949_char(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                        inc_t *code) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    const uint32_t lead = inbuf[0];
    uint32_t ret_len = 1;
    if (lead >= 0x80) {
        if (lead == 0x80 || lead == 0xFF) {
            st->_errno = EILSEQ;
            return 1;
        }
        if (inbytesleft < 2) {
            st->_errno = EINVAL;
            return 0;
        }
        const uint32_t trail = inbuf[1];
        if (!cp949_trail_fits(lead, trail)) {
            st->_errno = EILSEQ;
            return trail < 0x80 ? 1 : 2;
        }
        // Letters follow only leads 0x81..0xC6, whose codes all lie in the direct index.
        if (trail < 0x80 && cp949_direct_index.ucs4[(lead << 8 | trail) - CP949_INDEX_FIRST] == 0) {
            st->_errno = EILSEQ;
            return 1;
        }
        ret_len = 2;
    }
    ICV_ASSERT(ret_len != 0);
    *code = mb_to_inc(inbuf, ret_len);
    return static_cast<int32_t>(ret_len);
}

int32_t output_cp949_char(iconv_state *st, inc_t code, unsigned char *outbuf,
                          uint32_t outbytesleft) {
    // Every code of CP949 has one or two bytes: those get straight-line code, which checks the
    // room before it writes.
    if (code <= 0xFFFF) {
        const uint32_t n = code > 0xFF ? 2 : 1;
        if (n > outbytesleft) {
            st->_errno = E2BIG;
            return 0;
        }
        if (n == 2) *outbuf++ = static_cast<unsigned char>(code >> 8);
        *outbuf = static_cast<unsigned char>(code);
        return static_cast<int32_t>(n);
    }
    const uint32_t n = code > 0xFFFFFF ? 4 : 3;
    unsigned char bytes[4];
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(code >> (8 * (n - 1 - i)));
    if (n > outbytesleft) {
        st->_errno = E2BIG;
        return 0;
    }
    std::memcpy(outbuf, bytes, n);
    return static_cast<int32_t>(n);
}

int32_t cp949_inc_to_ucs4(uint32_t *ucs4, int32_t *ucs4_len, inc_t code) {
    uint32_t value = code;
    if (code >= 0x80) {
        // Codes below the index wrap round to large slots, so one unsigned test bounds both ends.
        const uint32_t slot = code - CP949_INDEX_FIRST;
        if (slot >= CP949_INDEX_SIZE) return 0;
        value = cp949_direct_index.ucs4[slot];
        if (value == 0) return 0;
    }
    *ucs4 = value;
    *ucs4_len = 4;
    return 4;
}

bool search_pairs(const uint32_t (*table)[2], size_t pairs, uint32_t key, uint32_t *value) {
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(pairs) - 1;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const uint32_t probe = table[mid][0];
        if (key < probe) {
            hi = mid - 1;
        } else if (key > probe) {
            lo = mid + 1;
        } else {
            *value = table[mid][1];
            return true;
        }
    }
    return false;
}

int32_t ucs4_to_cp949_inc(inc_t *code, const uint32_t *ucs4, int32_t /*ucs4_len: one unit*/) {
    const uint32_t u = ucs4[0];
    inc_t result;
    if (u == 0 || u > 0xFFFF) return 0;
    if (u < 0x80) {
        result = u;
    } else if (is_cp949_user_value(u)) {
        result = ucs4_to_cp949_user(u);
    } else if (cp949_reverse_index != nullptr) {
        result = cp949_reverse_index->cp949[u];
        if (result == 0) return 0;
    } else if (!search_pairs(uni_uhang_tbl, uni_uhang_tbl_pairs, u, &result)) {
        return 0;
    }
    *code = result;
    return 4;
}

extern "C" ICV_EXPORT const encoding_desc cp949_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof(GENERIC_UCS4_NON_ID_CHARS),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = nullptr, // CP949 has no private data
    .save_state = nullptr,
    .restore_state = nullptr,
    .read_char = read_cp949_char,
    .read_wchar = nullptr, // no wide-character form
    .output_char = output_cp949_char,
    .output_wchar = nullptr,
    .output_reset = nullptr, // no closing sequence
    .inc_to_ucs4 = cp949_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_cp949_inc,
};
