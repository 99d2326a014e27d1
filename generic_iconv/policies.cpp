// What becomes of a character that cannot be converted as it is: the illegal-input policy, the
// non-identical policy with the transliteration call, and the hex forms that both may write.
#include "generic_iconv/engine_internal.h"
#include "generic_iconv/icv_assert.h"

#include <cstring>

namespace {

// The length of one UCS-4 unit, as the target's ucs4_to_inc takes it.
constexpr int32_t UNIT = static_cast<int32_t>(to_bytes(1));

constexpr uint32_t HEX_DIGITS[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

} // namespace

void replace_with_hex_string(iconv_state *st, inc_t *codes, uint32_t *length,
                             const unsigned char *bytes, uint32_t count, int32_t kind) {
    const uint32_t *prefix = hex_prefix(kind);
    const ucs4_to_inc_fn map = st->to_enc->ucs4_to_inc;

    // The prefix is mapped once; each byte then costs the mapping of its two digits.
    inc_t prefix_codes[HEX_PREFIX_LEN];
    for (uint32_t i = 0; i < HEX_PREFIX_LEN; ++i) {
        const uint32_t len = static_cast<uint32_t>(map(&prefix_codes[i], &prefix[i], UNIT));
        ICV_ASSERT(len == sizeof(unsigned));
    }
    inc_t *out = codes;
    for (uint32_t b = 0; b < count; ++b, out += HEX_FORM_LEN) {
        std::memcpy(out, prefix_codes, sizeof prefix_codes);
        uint32_t len =
            static_cast<uint32_t>(map(&out[HEX_PREFIX_LEN], &HEX_DIGITS[bytes[b] >> 4], UNIT));
        ICV_ASSERT(len == sizeof(unsigned));
        len = static_cast<uint32_t>(
            map(&out[HEX_PREFIX_LEN + 1], &HEX_DIGITS[bytes[b] & 0x0F], UNIT));
        ICV_ASSERT(len == sizeof(unsigned));
    }
    *length = to_bytes(HEX_FORM_LEN * count);
}

namespace {

struct HexBytes {
    const unsigned char *bytes;
    uint32_t count;
};

// The bytes that a character's hex form shows: those saved in the state record when there are
// any, else the character's own. saved_len never exceeds saved_bytes, and a character's own
// bytes fit the output codes of one character as hex forms.
HexBytes hex_bytes(const iconv_state *st, const unsigned char *own, uint32_t own_count) {
    if (st->saved_len > 0) {
        ICV_ASSERT(st->saved_len <= sizeof st->saved_bytes);
        return {st->saved_bytes, st->saved_len};
    }
    ICV_ASSERT(own_count <= MAX_HEX_BYTES);
    return {own, own_count};
}

// Converts a transliteration into target codes; false when there is none or a unit has no
// counterpart in the target.
bool transliterate(iconv_state *st, inc_t *codes, uint32_t *length, const uint32_t *units,
                   int32_t units_length) {
    uint32_t translit_buf[TRANSLIT_BUF_UNITS];
    uint32_t translit_len = 0;
    if (st->translit_fn(translit_buf, &translit_len, units, units_length) == 0) return false;
    // A function that claims more than the agreed room broke the convention: nothing it wrote
    // beyond the buffer is read.
    if (translit_len > sizeof translit_buf) return false;
    *length = translit_len;
    const uint32_t *unit = translit_buf;
    int32_t left = static_cast<int32_t>(translit_len);
    inc_t *out = codes;
    while (left > 0) {
        const int32_t used = st->to_enc->ucs4_to_inc(out++, unit, left);
        if (used <= 0) return false;
        unit += to_count(static_cast<uint32_t>(used));
        left -= used;
    }
    return true;
}

} // namespace

void process_non_identical(iconv_state *st, inc_t *codes, uint32_t *length,
                           const unsigned char *bytes, uint32_t count, const uint32_t *units,
                           int32_t units_length) {
    *length = 0;
    ++st->non_id_count;
    const uint32_t flags = st->flags;
    if (flags & NON_ID_DROP) return;
    if (flags & NON_ID_TO_HEX) {
        const HexBytes shown = hex_bytes(st, bytes, count);
        replace_with_hex_string(st, codes, length, shown.bytes, shown.count, HEX_KIND_NON_ID);
        return;
    }
    if ((flags & NON_ID_TRANSLIT) && st->translit_fn != nullptr && units_length != 0 &&
        transliterate(st, codes, length, units, units_length))
        return;
    const encoding_desc *to = st->to_enc;
    std::memcpy(codes, to->non_id_chars, to->non_id_chars_len);
    *length = to->non_id_chars_len;
}

bool process_illegal_input(iconv_state *st, inc_t *codes, uint32_t *code_count,
                           const unsigned char *bytes, int32_t count) {
    const uint32_t flags = st->flags;
    const encoding_desc *to = st->to_enc;
    if (flags & ILLEGAL_DROP) {
        *code_count = 0;
    } else if (flags & INVALID_REPLACE) {
        const uint32_t n = to_count(to->non_id_chars_len);
        for (uint32_t i = 0; i < n; ++i)
            to->ucs4_to_inc(&codes[i], &to->non_id_chars[i], UNIT);
        *code_count = n;
    } else if (flags & ILLEGAL_TO_HEX) {
        const HexBytes shown = hex_bytes(st, bytes, count > 0 ? static_cast<uint32_t>(count) : 0);
        uint32_t length = 0;
        replace_with_hex_string(st, codes, &length, shown.bytes, shown.count, HEX_KIND_ILLEGAL);
        *code_count = to_count(length);
    } else {
        return false;
    }
    st->_errno = 0;
    return true;
}
