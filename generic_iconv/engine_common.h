// Limits, small helpers and the code mapping that the engine's parts share. Internal to the
// engine: neither the encodings nor the hosts include it.
#pragma once

#include "generic_iconv/generic_iconv.h"

// Per-character scratch: the UCS-4 form of one character and the target codes of its output.
// Every operation of this system stays well within these bounds; the hex policy, whose size
// depends on the input, checks its byte count.
inline constexpr uint32_t UCS4_UNITS = 8;
inline constexpr uint32_t OUT_CODES = 128;
inline constexpr uint32_t HEX_CODES_PER_BYTE = 6;
inline constexpr uint32_t MAX_HEX_BYTES = OUT_CODES / HEX_CODES_PER_BYTE;

// A hex form in the input: a four-code prefix and two digits.
inline constexpr uint32_t HEX_FORM_LEN = 6;
inline constexpr uint32_t FROM_HEX_FLAGS = ILLEGAL_FROM_HEX | NON_ID_FROM_HEX;

inline const unsigned char *bytes_at(const char *p) {
    return reinterpret_cast<const unsigned char *>(p);
}

inline read_char_fn source_reader(const iconv_state *st) {
    return st->from_wchar ? st->from_enc->read_wchar : st->from_enc->read_char;
}

inline void restore_source(iconv_state *st) {
    if (st->from_enc->restore_state) st->from_enc->restore_state(st->from_enc_udata);
}

// The UCS-4 form of one source code.
struct ucs4_form {
    uint32_t units[UCS4_UNITS];
    int32_t len; // in bytes
};

// Maps one source code to target codes at `out`: through the direct converter when the
// conversion has one, else through UCS-4. Returns the length in bytes of the target codes
// written (above 0); 0 when the character is non-identical, its UCS-4 form then in `ucs4`; -1
// when the code has no mapping at all (illegal input).
inline int32_t map_code(const iconv_state *st, inc_t code, inc_t *out, ucs4_form &ucs4) {
    ucs4.len = 0;
    if (st->inc_to_inc) {
        const int32_t r = st->inc_to_inc(out, code);
        if (r == -1) return -1;
        if (r != 0) return 4; // any other value: one target code written
        st->from_enc->inc_to_ucs4(ucs4.units, &ucs4.len, code);
        return 0;
    }
    if (st->from_enc->inc_to_ucs4(ucs4.units, &ucs4.len, code) <= 0) return -1;
    const int32_t r = st->to_enc->ucs4_to_inc(out, ucs4.units, ucs4.len);
    return r > 0 ? r : 0;
}
