// Test-only encodings, small enough to predict by hand, that reach every path of the engine.
#pragma once

#include <string>

#include "generic_iconv/generic_iconv.h"

// toy1: one byte per character, the code is the byte. 0xFF is illegal input (EILSEQ, count 1),
// 0xFE takes its byte without giving a character, 0xFD has no UCS-4 value. As a target it takes
// UCS-4 values below 0x100 and writes codes below 0x100 as one byte, codes from COMPOSED_MIN up
// as the byte '#', and other codes not at all (a result of 0 without an error). Replacement "?".
extern const encoding_desc toy1_desc;

// toy1 with the wide-character slots: one character is a native 32-bit code (4 bytes).
extern const encoding_desc toy1_wide_desc;

// toy1 with private data that logs every checkpoint call, and closing bytes 1B 28 at a flush.
extern const encoding_desc toy_logged_desc;
// The same operations under a second descriptor, so that both sides can be logged.
extern const encoding_desc toy_logged_out_desc;

// toy2: ASCII, and two-byte characters led by 0x80..0xFF with a second byte of 0x40..0xFF (a
// lower second byte is illegal, count 2; a lead at the end of the input is incomplete). The code
// packs the bytes, lead first. UCS-4: ASCII as itself, a pair c as 0x10000 + c, except the lead
// 0x80 which has no mapping. As a target it takes ASCII and 0x18100..0x1FFFF, and writes a code
// in 1, 2 or 3 bytes by its size. Its replacement text is the two units U+1A1BF (the pair A1 BF)
// and "?", so copying the text and mapping it give different bytes.
extern const encoding_desc toy2_desc;
// The same operations under a second descriptor, for a toy2 to toy2 conversion that maps.
extern const encoding_desc toy2_out_desc;

// The private data of the logged toy. `side` names it in the log.
struct ToyLog {
    char side[8];
};

// Every call on a logged toy appends "<side>.<event> " here (event: save, restore, init, close).
extern std::string toy_events;

// A fake direct converter: 'a' -> 'A' (result 1), 'x' has no mapping (-1), 'n' is non-identical
// (0), any other code maps to itself with the result 42.
int32_t toy_inc_to_inc(inc_t *target_code, inc_t code);

// A fake transliteration function keyed on the low byte of the first unit:
// A1 -> "ka", A2 -> empty, A3 -> none (result 0), A4 -> "x" and U+AC00, A5 -> "abcdefgh";
// anything else: none. It records its calls.
uint32_t toy_translit(uint32_t *translit_buf, uint32_t *translit_len, const uint32_t *units,
                      int32_t units_length);
struct ToyTranslitRecord {
    int calls;
    uint32_t units[8];
    int32_t units_length;
};
extern ToyTranslitRecord toy_translit_calls;
