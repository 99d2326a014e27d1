/*
 * Implements the callbacks and descriptor tables of a few tiny encodings, plus a fake direct
 * converter and a fake transliterator with fixed answers. A reader turns bytes into a code, the
 * two UCS-4 functions carry it across, and a writer turns the target's code into bytes. Readers
 * and writers return a byte count and put any error in st->_errno. The logged callbacks and
 * toy_translit also add to the globals toy_events and toy_translit_calls, which nothing here
 * clears, so their contents carry over between tests until reset.
 */
#include "tests/engine/toy_encodings.h"

#include <cstdlib>
#include <cstring>

#include "encodings/encoding_common.h"

std::string toy_events;
ToyTranslitRecord toy_translit_calls;

namespace {

// Descriptor lengths count bytes: this single unit is given as 4, the two units below as 8.
const uint32_t TOY1_NON_ID[1] = {0x3F};
const uint32_t TOY2_NON_ID[2] = {0x1A1BF, 0x3F};

int32_t toy1_read(iconv_state *st, const unsigned char *in, uint32_t, inc_t *code) {
    if (in[0] == 0xFF) {
        st->_errno = EILSEQ;
        return 1;
    }
    // 0xFE is consumed with neither a code nor an error, so *code keeps whatever the caller put
    // there.
    if (in[0] != 0xFE) *code = in[0];
    return 1;
}

int32_t toy1_write(iconv_state *st, inc_t code, unsigned char *out, uint32_t left) {
    // The range test comes before the room test, so 0x100 gets 0 without an error even when the
    // output is full, and E2BIG is kept for codes that more room would help.
    if (code >= 0x100 && code < COMPOSED_MIN) return 0;
    if (left < 1) {
        st->_errno = E2BIG;
        return 0;
    }
    out[0] = code >= COMPOSED_MIN ? '#' : static_cast<unsigned char>(code);
    return 1;
}

int32_t toy1_to_ucs4(uint32_t *ucs4, int32_t *len, inc_t code) {
    if (code == 0xFD) return 0;
    ucs4[0] = code;
    *len = 4;
    return 4;
}

int32_t toy1_from_ucs4(inc_t *code, const uint32_t *ucs4, int32_t) {
    if (ucs4[0] >= 0x100) return 0;
    *code = ucs4[0];
    return 4;
}

int32_t toy1_read_wide(iconv_state *st, const unsigned char *in, uint32_t left, inc_t *code) {
    if (left < 4) {
        st->_errno = EINVAL;
        return 0;
    }
    // Copied with memcpy because the input need not be aligned for a 32-bit load.
    std::memcpy(code, in, 4);
    return 4;
}

int32_t toy1_write_wide(iconv_state *st, inc_t code, unsigned char *out, uint32_t left) {
    if (left < 4) {
        st->_errno = E2BIG;
        return 0;
    }
    std::memcpy(out, &code, 4);
    return 4;
}

void log_event(const void *udata, const char *event) {
    toy_events += udata ? static_cast<const ToyLog *>(udata)->side : "null";
    toy_events += '.';
    toy_events += event;
    toy_events += ' ';
}

int toy_logged_init(void **udata) {
    // Data that is already there keeps its own name in the log; only a null pointer gets a new
    // block. That block comes from calloc, so it must be released with free.
    if (*udata == nullptr) {
        ToyLog *log = static_cast<ToyLog *>(std::calloc(1, sizeof(ToyLog)));
        std::strcpy(log->side, "new");
        *udata = log;
    }
    log_event(*udata, "init");
    return 1;
}

void toy_logged_save(void *udata) {
    log_event(udata, "save");
}
void toy_logged_restore(void *udata) {
    log_event(udata, "restore");
}

int32_t toy_logged_reset(iconv_state *st, unsigned char *out, uint32_t left) {
    // Logged before the room check, so an attempt that ends in E2BIG shows up too, and a retry
    // adds a second close.
    log_event(st->to_enc_udata, "close");
    if (left < 2) {
        st->_errno = E2BIG;
        return 0;
    }
    out[0] = 0x1B;
    out[1] = 0x28;
    return 2;
}

int32_t toy2_read(iconv_state *st, const unsigned char *in, uint32_t left, inc_t *code) {
    if (in[0] < 0x80) {
        *code = in[0];
        return 1;
    }
    // A lone lead consumes nothing, so it can be read again together with its second byte. A bad
    // pair such as 81 0A counts both bytes.
    if (left < 2) {
        st->_errno = EINVAL;
        return 0;
    }
    if (in[1] < 0x40) {
        st->_errno = EILSEQ;
        return 2;
    }
    *code = mb_to_inc(in, 2);
    return 2;
}

int32_t toy2_write(iconv_state *st, inc_t code, unsigned char *out, uint32_t left) {
    // The size follows from the value alone: 0x41 takes one byte, 0xB0A1 two, 0x123456 three, and
    // 0x1000000 or more has no form. For 0xB0A1 the loop shifts by 8, then by 0, and writes B0 A1.
    const uint32_t n = code < 0x80 ? 1 : code < 0x10000 ? 2 : code < 0x1000000 ? 3 : 0;
    if (n == 0) return 0;
    if (left < n) {
        st->_errno = E2BIG;
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(code >> (8 * (n - 1 - i)));
    return static_cast<int32_t>(n);
}

int32_t toy2_to_ucs4(uint32_t *ucs4, int32_t *len, inc_t code) {
    // These bounds must match those of toy2_from_ucs4, 0x8100 to 0xFFFF against 0x18100 to
    // 0x1FFFF, or round trips break. 0xB0A1 becomes 0x1B0A1 and comes back as 0xB0A1.
    if (code >= 0x80 && (code < 0x8100 || code > 0xFFFF)) return 0;
    ucs4[0] = code < 0x80 ? code : 0x10000 + code;
    *len = 4;
    return 4;
}

int32_t toy2_from_ucs4(inc_t *code, const uint32_t *ucs4, int32_t) {
    const uint32_t u = ucs4[0];
    if (u < 0x80)
        *code = u;
    else if (u >= 0x18100 && u <= 0x1FFFF)
        *code = u - 0x10000;
    else
        return 0;
    return 4;
}

} // namespace

const encoding_desc toy1_desc = {
    .non_id_chars = TOY1_NON_ID,
    .non_id_chars_len = 4,
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = 16,
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = 16,
    .hex_to_int = ascii_hex_to_int,
    .init_udata = nullptr,
    .save_state = nullptr,
    .restore_state = nullptr,
    .read_char = toy1_read,
    .read_wchar = nullptr,
    .output_char = toy1_write,
    .output_wchar = nullptr,
    .output_reset = nullptr,
    .inc_to_ucs4 = toy1_to_ucs4,
    .ucs4_to_inc = toy1_from_ucs4,
};

const encoding_desc toy1_wide_desc = {
    .non_id_chars = TOY1_NON_ID,
    .non_id_chars_len = 4,
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = 16,
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = 16,
    .hex_to_int = ascii_hex_to_int,
    .init_udata = nullptr,
    .save_state = nullptr,
    .restore_state = nullptr,
    .read_char = toy1_read,
    .read_wchar = toy1_read_wide,
    .output_char = toy1_write,
    .output_wchar = toy1_write_wide,
    .output_reset = nullptr,
    .inc_to_ucs4 = toy1_to_ucs4,
    .ucs4_to_inc = toy1_from_ucs4,
};

const encoding_desc toy_logged_desc = {
    .non_id_chars = TOY1_NON_ID,
    .non_id_chars_len = 4,
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = 16,
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = 16,
    .hex_to_int = ascii_hex_to_int,
    .init_udata = toy_logged_init,
    .save_state = toy_logged_save,
    .restore_state = toy_logged_restore,
    .read_char = toy1_read,
    .read_wchar = nullptr,
    .output_char = toy1_write,
    .output_wchar = nullptr,
    .output_reset = toy_logged_reset,
    .inc_to_ucs4 = toy1_to_ucs4,
    .ucs4_to_inc = toy1_from_ucs4,
};

// Must stay below toy_logged_desc, since the copy needs its source already initialized.
const encoding_desc toy_logged_out_desc = toy_logged_desc;

const encoding_desc toy2_desc = {
    .non_id_chars = TOY2_NON_ID,
    .non_id_chars_len = 8,
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = 16,
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = 16,
    .hex_to_int = ascii_hex_to_int,
    .init_udata = nullptr,
    .save_state = nullptr,
    .restore_state = nullptr,
    .read_char = toy2_read,
    .read_wchar = nullptr,
    .output_char = toy2_write,
    .output_wchar = nullptr,
    .output_reset = nullptr,
    .inc_to_ucs4 = toy2_to_ucs4,
    .ucs4_to_inc = toy2_from_ucs4,
};

const encoding_desc toy2_out_desc = toy2_desc;

// Results -1 and 0 leave *target_code unwritten, so look at the result first.
int32_t toy_inc_to_inc(inc_t *target_code, inc_t code) {
    switch (code) {
    case 'a':
        *target_code = 'A';
        return 1;
    case 'x':
        return -1;
    case 'n':
        return 0;
    default:
        *target_code = code;
        return 42;
    }
}

uint32_t toy_translit(uint32_t *translit_buf, uint32_t *translit_len, const uint32_t *units,
                      int32_t units_length) {
    ToyTranslitRecord &rec = toy_translit_calls;
    ++rec.calls;
    rec.units_length = units_length;
    // units_length counts bytes, so 8 records two units. A shorter call leaves later entries from
    // an earlier one in place.
    for (int32_t i = 0; i < units_length / 4 && i < 8; ++i)
        rec.units[i] = units[i];
    // Writes without a bound: translit_buf must hold at least the 8 units (32 bytes) of the 0xA5
    // case.
    auto give = [&](std::initializer_list<uint32_t> out) {
        uint32_t n = 0;
        for (uint32_t u : out)
            translit_buf[n++] = u;
        *translit_len = 4 * n;
        return 1u;
    };
    // Needs at least one unit. The toy2 pair B0 A1, as 0x1B0A1, matches 0xA1. 0xA2 succeeds with
    // length 0, while the default returns 0 and leaves *translit_len alone.
    switch (units[0] & 0xFF) {
    case 0xA1:
        return give({'k', 'a'});
    case 0xA2:
        return give({});
    case 0xA4:
        // Neither toy accepts 0xAC00 as a target, so this text maps only in part.
        return give({'x', 0xAC00});
    case 0xA5:
        return give({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    default:
        return 0;
    }
}
