// The records shared by the generic conversion engine and the encodings, the engine's own UCS-4
// constants, and the engine's exported functions. What hosts see is in icv_module.h.
#pragma once

#include "generic_iconv/icv_module.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// One character in its encoding's own numbering. 0 is NUL, NO_CHAR a read that produced no
// character, and codes from COMPOSED_MIN up stand for composed characters on output.
typedef uint32_t inc_t;

inline constexpr inc_t NO_CHAR = 0xFFFFFFFFu;
inline constexpr inc_t COMPOSED_MIN = 0xFFFF0000u;

// "IL--" and "NI--", the prefixes of the hex forms of illegal input and non-identical characters,
// which the engine writes and reads back.
inline constexpr uint32_t GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[4] = {0x49, 0x4C, 0x2D, 0x2D};
inline constexpr uint32_t GENERIC_NON_ID_UCS4_REPLACE_PREFIX[4] = {0x4E, 0x49, 0x2D, 0x2D};

// The directions of a compose table (comp_dir).
inline constexpr int32_t COMP_DIR_COMPOSE = 0;
inline constexpr int32_t COMP_DIR_DECOMPOSE = 1;

// Room of the transliteration buffer, in UCS-4 units. The transliteration function is not told the
// size: by convention it writes at most this many units.
inline constexpr uint32_t TRANSLIT_BUF_UNITS = 8;

extern "C" {

struct iconv_state;

// A compose table entry: up to four components and the code they compose to.
typedef struct comp_entry {
    inc_t incs[4];
    uint32_t incs_len;
    inc_t comp_inc;
} comp_entry;

// The operations of an encoding. Lengths of code and UCS-4 arrays are in bytes, 4 per element.
typedef int32_t (*hex_to_int_fn)(inc_t code);
typedef int (*init_udata_fn)(void **udata);
typedef void (*state_fn)(void *udata);
typedef int32_t (*read_char_fn)(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                                inc_t *code);
typedef int32_t (*output_char_fn)(iconv_state *st, inc_t code, unsigned char *outbuf,
                                  uint32_t outbytesleft);
typedef int32_t (*output_reset_fn)(iconv_state *st, unsigned char *outbuf, uint32_t outbytesleft);
typedef int32_t (*inc_to_ucs4_fn)(uint32_t *ucs4, int32_t *ucs4_len, inc_t code);
typedef int32_t (*ucs4_to_inc_fn)(inc_t *code, const uint32_t *ucs4, int32_t ucs4_len);

// The state record's two operations: a direct source-to-target mapping and the transliteration
// function of the transliteration library.
typedef int32_t (*inc_to_inc_fn)(inc_t *target_code, inc_t code);
typedef uint32_t (*translit_fn_t)(uint32_t *translit_buf, uint32_t *translit_len,
                                  const uint32_t *units, int32_t units_length);

// The encoding descriptor: seventeen slots, constant data shared by every conversion.
typedef struct encoding_desc {
    // The target's replacement text, UCS-4 units that are also its codes; its length in bytes.
    const uint32_t *non_id_chars;
    uint32_t non_id_chars_len;
    // The prefixes of the hex forms ("NI--", "IL--") that the hex restore reads back from a
    // source, four units each, and their lengths in bytes, which nothing reads. The hex writer
    // writes the engine's own GENERIC_*_UCS4_REPLACE_PREFIX, which every descriptor points to.
    const uint32_t *non_id_prefix;
    uint32_t non_id_prefix_len;
    const uint32_t *illegal_prefix;
    uint32_t illegal_prefix_len;
    hex_to_int_fn hex_to_int;
    init_udata_fn init_udata;
    state_fn save_state;
    state_fn restore_state;
    read_char_fn read_char;
    read_char_fn read_wchar;
    output_char_fn output_char;
    output_char_fn output_wchar;
    output_reset_fn output_reset;
    inc_to_ucs4_fn inc_to_ucs4;
    ucs4_to_inc_fn ucs4_to_inc;
} encoding_desc;

// The conversion state record, one per open conversion; its address is the handle. It is
// zero-filled at open, and only the conversion's own thread touches it.
typedef struct iconv_state {
    // The error of the current step: 0, EILSEQ, EINVAL or E2BIG. The encodings set it and never
    // clear it; the engine clears it where a policy deals with the error, starts every call with
    // 0 and copies it into errno when a call fails.
    int32_t _errno;
    // The flags word (NUL_IGNORE ... NON_ID_TRANSLIT); other bits are kept and mean nothing.
    uint32_t flags;
    // Non-identical characters met since the current conversion call began: its result.
    uint32_t non_id_count;
    // Read the source with read_wchar instead of read_char; never set with to_wchar.
    int32_t from_wchar;
    // Write the target with output_wchar instead of output_char.
    int32_t to_wchar;
    // The word that control request 7 reports; nothing in the module sets it.
    uint32_t ctl_word7;
    // The source and target encodings; one descriptor on both sides passes codes unmapped.
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    // Set to 1 whenever the hex restore writes a byte; nothing reads or clears it.
    int32_t hex_byte_written;
    // The transliteration library's function, or null when it is not installed.
    translit_fn_t translit_fn;
    // A direct source-to-target mapping used in place of the one through UCS-4, or null.
    inc_to_inc_fn inc_to_inc;
    // The encodings' private data, made by their init_udata at open (null without one), reset
    // by every flush and freed at close.
    void *from_enc_udata;
    void *to_enc_udata;
    // The loaded transliteration library, or null; closed at close.
    void *translit_handle;
    // The conversion serves a one-shot string conversion: a NUL may end it, and an incomplete
    // character at the end is illegal input.
    int32_t via_iconvstr;
    // With a compose table: COMP_DIR_COMPOSE composes while reading, COMP_DIR_DECOMPOSE
    // decomposes while writing; any other value does neither.
    int32_t comp_dir;
    // The compose table and its number of entries; null when there is none.
    const comp_entry *comp_table;
    uint32_t comp_len;
    // Pending codes, whose input bytes are already consumed; they carry over between calls and
    // a flush writes them out. Only the routines of pending_codes.h change them, and in input
    // order every code of comp_buf comes before every code of hex_buf.
    // comp_buf: the start of a compose sequence, waiting for what follows it (0 to 4 codes).
    inc_t comp_buf[4];
    uint32_t comp_buf_len;
    // hex_buf: the start of a hex form in the input, or codes queued behind comp_buf's for the
    // composition reader (0 to 6 codes).
    inc_t hex_buf[6];
    int32_t hex_buf_len;
    // When saved_len is above 0, hex forms show these raw bytes in place of the character's
    // own; cleared after every character that passes the output step.
    unsigned char saved_bytes[20];
    uint32_t saved_len;
} iconv_state;

// The engine's exported functions.
ICV_EXPORT uint32_t _generic_iconv(iconv_state *st, char **inbuf, uint32_t *inbytesleft,
                                   char **outbuf, uint32_t *outbytesleft);
ICV_EXPORT int _generic_iconv_open(iconv_state *st);
ICV_EXPORT void _generic_iconv_close(iconv_state *st);

} // extern "C"

// Clears the records of a conversion with the C library's memset. The empty asm hides the size
// from the compiler, which would otherwise clear a record of a size it knows with a string
// instruction (rep stos), whose start alone costs more than the library's vector stores: 19 ns
// against 7 for the 224 bytes of a one-shot conversion's records, on the machine the benchmark
// was run on, where a one-shot conversion of 16 bytes takes under 200.
inline void icv_clear(void *block, size_t size) {
    asm("" : "+r"(size));
    std::memset(block, 0, size);
}

// A zero-filled block for the records of a conversion (the state record, an encoding's private
// data), freed with free. From malloc and cleared here: the C library's calloc bypasses its
// per-thread cache and takes the arena's slow path, whose cost for these small blocks is more
// than that of converting a short string. The empty asm keeps the compiler from turning the
// two calls back into calloc.
inline void *icv_zeroed_alloc(size_t size) {
    void *block = std::malloc(size);
    if (block == nullptr) return nullptr;
    asm volatile("" : : "r"(block) : "memory");
    icv_clear(block, size);
    return block;
}

// What the pair files define and call.

// The pair's two encodings, the source first, and the size of each one's private data (0 for
// none); the one-shot conversion opens its conversion of them without the pair's _icv_open, and
// keeps their private data for the call.
struct PairEncodings {
    const encoding_desc *from;
    const encoding_desc *to;
    size_t from_udata_bytes;
    size_t to_udata_bytes;
};
extern const PairEncodings pair_encodings;

// The body of every pair's _icv_open: a zero-filled state record bound to pair_encodings and
// opened by the engine; ICV_BAD_HANDLE with errno set when that fails, with nothing left behind.
void *icv_open_pair();
