// The UTF-8 encoding: writers and readers of the one- to six-byte forms, the identity mappings,
// the private data and the descriptor.
#pragma once

#include <cstdint>

#include "encodings/encoding_common.h"

extern "C" {
ICV_EXPORT extern const encoding_desc utf8_desc;
}

// U+FFFD, the replacement text of a UTF-8 target.
extern const uint32_t NON_ID_CHAR[1];

// Length of the sequence that a first byte begins, or -2 for a byte that cannot begin one.
extern const int8_t number_of_bytes_in_utf8_char[256];

int32_t output_utf8_char(iconv_state *st, inc_t code, unsigned char *outbuf, uint32_t outbytesleft);
int32_t output_utf8_wchar(iconv_state *st, inc_t code, unsigned char *outbuf,
                          uint32_t outbytesleft);
int32_t dummy_inc_to_ucs4(uint32_t *ucs4, int32_t *ucs4_len, inc_t code);
int32_t dummy_ucs4_to_inc(inc_t *code, const uint32_t *ucs4, int32_t ucs4_len);
int init_unicode_udata(void **udata);
int32_t read_utf8_char(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                       inc_t *code);
int32_t read_utf8_wchar(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                        inc_t *code);
