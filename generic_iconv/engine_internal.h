// The engine's internals: the routines, limits, small helpers and the code mapping that its parts
// share, and that the engine's tests reach. Neither the encodings nor the hosts include it.
#pragma once

#include "generic_iconv/generic_iconv.h"

// Per-character scratch: the UCS-4 form of one character and the target codes of its output.
// Every operation of this system stays well within these bounds; the hex policy, whose size
// depends on the input, checks its byte count.
inline constexpr uint32_t UCS4_UNITS = 8;
inline constexpr uint32_t OUT_CODES = 128;

// The engine counts the codes and UCS-4 units of its own buffers; the descriptors' operations,
// and the routines whose interfaces follow theirs, take lengths in bytes, 4 per code or unit.
// Every conversion between a count and a length in bytes goes through these two.
inline constexpr uint32_t to_bytes(uint32_t count) {
    return count * static_cast<uint32_t>(sizeof(inc_t));
}
inline constexpr uint32_t to_count(uint32_t bytes) {
    return bytes / static_cast<uint32_t>(sizeof(inc_t)); // only whole codes count
}

// The hex form of one byte, which replace_with_hex_string writes and the hex restore reads back:
// the prefix of its kind, then the digits of the byte's high and low four bits. The engine's
// two constants are the one source of the prefixes on both ways.
inline constexpr int32_t HEX_KIND_ILLEGAL = 0; // "IL--"
inline constexpr int32_t HEX_KIND_NON_ID = 1;  // "NI--", and any kind other than HEX_KIND_ILLEGAL
inline constexpr uint32_t HEX_PREFIX_LEN =
    sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX / sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[0];
static_assert(sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX ==
              sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX);
inline constexpr uint32_t HEX_FORM_LEN = HEX_PREFIX_LEN + 2;
// The most bytes whose hex forms fit the output codes of one character.
inline constexpr uint32_t MAX_HEX_BYTES = OUT_CODES / HEX_FORM_LEN;

inline constexpr const uint32_t *hex_prefix(int32_t kind) {
    return kind != HEX_KIND_ILLEGAL ? GENERIC_NON_ID_UCS4_REPLACE_PREFIX
                                    : GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
}

inline const unsigned char *bytes_at(const char *p) {
    return reinterpret_cast<const unsigned char *>(p);
}

inline read_char_fn source_reader(const iconv_state *st) {
    return st->from_wchar ? st->from_enc->read_wchar : st->from_enc->read_char;
}

inline void restore_source(iconv_state *st) {
    if (st->from_enc->restore_state) st->from_enc->restore_state(st->from_enc_udata);
}

// Whether a compose table is in force on the input side (composition while reading) or on the
// output side (decomposition while writing).
inline bool composes_input(const iconv_state *st) {
    return st->comp_table != nullptr && st->comp_dir == COMP_DIR_COMPOSE;
}
inline bool decomposes_output(const iconv_state *st) {
    return st->comp_table != nullptr && st->comp_dir == COMP_DIR_DECOMPOSE;
}

// The UCS-4 form of one source code.
struct Ucs4Form {
    uint32_t units[UCS4_UNITS];
    int32_t len; // in bytes, as inc_to_ucs4 gives it
};

// Maps one source code to target codes at `out`: through the direct converter when the
// conversion has one, else through UCS-4. Returns the length in bytes of the target codes
// written, as ucs4_to_inc gives it (above 0); 0 when the character is non-identical, its UCS-4 form
// then in `ucs4`; -1 when the code has no mapping at all (illegal input).
inline int32_t map_code(const iconv_state *st, inc_t code, inc_t *out, Ucs4Form &ucs4) {
    ucs4.len = 0;
    if (st->inc_to_inc) {
        const int32_t r = st->inc_to_inc(out, code);
        if (r == -1) return -1;
        if (r != 0) return static_cast<int32_t>(to_bytes(1)); // any other value: one code
        st->from_enc->inc_to_ucs4(ucs4.units, &ucs4.len, code);
        return 0;
    }
    if (st->from_enc->inc_to_ucs4(ucs4.units, &ucs4.len, code) <= 0) return -1;
    const int32_t r = st->to_enc->ucs4_to_inc(out, ucs4.units, ucs4.len);
    return r > 0 ? r : 0;
}

// The engine's routines below the entry point, each one stage of a conversion.
void generic_output_str(iconv_state *st, const inc_t *codes, uint32_t length, char **outbuf,
                        uint32_t *outbytesleft);
void incs_to_incs(iconv_state *st, inc_t *target_codes, uint32_t *target_length,
                  const inc_t *source_codes, uint32_t source_length);
void replace_with_hex_string(iconv_state *st, inc_t *codes, uint32_t *length,
                             const unsigned char *bytes, uint32_t count, int32_t kind);
void process_non_identical(iconv_state *st, inc_t *codes, uint32_t *length,
                           const unsigned char *bytes, uint32_t count, const uint32_t *units,
                           int32_t units_length);
// The illegal-input policy for `count` bytes of input: the first of ILLEGAL_DROP,
// INVALID_REPLACE and ILLEGAL_TO_HEX that is set builds the output, stores its number of codes
// and clears _errno. False, with nothing built, when none is set.
bool process_illegal_input(iconv_state *st, inc_t *codes, uint32_t *code_count,
                           const unsigned char *bytes, int32_t count);
int32_t generic_read_compose_char(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                                  inc_t *code);
// Index of the first entry that begins with the buf_len codes at inc, or -1.
int32_t compose_match(const inc_t *inc, uint32_t buf_len, const comp_entry *table,
                      uint32_t comp_len);
uint32_t generic_iconv_reset(iconv_state *st, char **outbuf, uint32_t *outbytesleft);
// The open's making of the encodings' private data: each init_udata creates it in its field, or
// puts the block that the field already holds into its initial state; the target's is not made
// when the source's failed. False, with errno set, when one fails.
bool generic_init_encodings(iconv_state *st);
