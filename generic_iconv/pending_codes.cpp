// The two buffers of pending codes, comp_buf ahead of hex_buf in input order.
#include "generic_iconv/pending_codes.h"

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/icv_assert.h"

#include <cstring>

namespace {

// Capacities in codes, not bytes, taken from the record's own arrays so that the assertions below
// follow their size.
constexpr uint32_t COMP_BUF_CODES = sizeof(iconv_state::comp_buf) / sizeof(inc_t);
constexpr uint32_t HEX_BUF_CODES = sizeof(iconv_state::hex_buf) / sizeof(inc_t);

void set_hex_len(iconv_state *st, uint32_t len) {
    st->hex_buf_len = static_cast<int32_t>(len);
}

// Needs count <= len, which the callers assert; otherwise the unsigned subtraction would wrap. The
// ranges may overlap, hence memmove: with len 5 and count 2, three codes slide down two slots.
// Storing the new length is left to the caller.
void drop_front(inc_t *buf, uint32_t len, uint32_t count) {
    std::memmove(buf, buf + count, (len - count) * sizeof(inc_t));
}

// Maps held codes to target codes. A code held by the pair's composition may have no
// counterpart (a lone Hangul L): it takes the non-identical policy, its hex form showing the
// saved bytes, and is counted.
uint32_t map_held(iconv_state *st, inc_t *target, const inc_t *codes, uint32_t count) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Ucs4Form ucs4;
        const int32_t r = map_code(st, codes[i], target + n, ucs4);
        // Zero is accepted here, unlike in incs_to_incs, because it marks a code without a
        // counterpart, which the branch below handles.
        ICV_ASSERT(r >= 0);
        uint32_t length = static_cast<uint32_t>(r);
        if (r == 0)
            process_non_identical(st, target + n, &length, nullptr, 0, ucs4.units, ucs4.len);
        // Lengths are in bytes while n counts codes, so each one is converted before it moves the
        // write position.
        n += to_count(length);
    }
    return to_bytes(n);
}

// Writes codes as ordinary characters, all or nothing; false when they do not fit (E2BIG).
bool write_codes(iconv_state *st, const inc_t *codes, uint32_t count, char **outbuf,
                 uint32_t *outbytesleft) {
    inc_t target[OUT_CODES];
    uint32_t target_len = to_bytes(count);
    // With one encoding on both sides the held codes already are target codes and go out unmapped.
    if (st->from_enc != st->to_enc) {
        target_len = map_held(st, target, codes, count);
        codes = target;
    }
    generic_output_str(st, codes, target_len, outbuf, outbytesleft);
    // The output call returns nothing, so the outcome is read from _errno; an E2BIG left there
    // from before would read as a failure too.
    return st->_errno != E2BIG;
}

} // namespace

void pending_push_hex(iconv_state *st, const inc_t *codes, uint32_t count) {
    const uint32_t len = pending_hex_len(st);
    ICV_ASSERT(len + count <= HEX_BUF_CODES);
    std::memcpy(st->hex_buf + len, codes, count * sizeof(inc_t));
    set_hex_len(st, len + count);
}

void pending_push_compose(iconv_state *st, const inc_t *codes, uint32_t count) {
    // Codes waiting in hex_buf would be overtaken by newer ones placed in comp_buf, so both
    // buffers must be empty.
    ICV_ASSERT(pending_len(st) == 0 && count <= COMP_BUF_CODES);
    std::memcpy(st->comp_buf, codes, count * sizeof(inc_t));
    st->comp_buf_len = count;
}

void pending_take(iconv_state *st, uint32_t count) {
    ICV_ASSERT(count <= pending_len(st));
    const uint32_t comp = st->comp_buf_len;
    if (count <= comp) {
        drop_front(st->comp_buf, comp, count);
        st->comp_buf_len = comp - count;
        return;
    }
    // The request uses up comp_buf and goes on into hex_buf: with 1 and 3 codes held, taking 2
    // empties comp_buf and leaves 2 in hex_buf.
    st->comp_buf_len = 0;
    pending_take_hex(st, count - comp);
}

void pending_take_hex(iconv_state *st, uint32_t count) {
    const uint32_t hex = pending_hex_len(st);
    ICV_ASSERT(count <= hex);
    drop_front(st->hex_buf, hex, count);
    set_hex_len(st, hex - count);
}

void pending_hex_to_compose(iconv_state *st, uint32_t count) {
    const uint32_t hex = pending_hex_len(st);
    ICV_ASSERT(st->comp_buf_len == 0 && count <= COMP_BUF_CODES && count <= hex);
    // Copied before drop_front, which overwrites these front slots.
    std::memcpy(st->comp_buf, st->hex_buf, count * sizeof(inc_t));
    st->comp_buf_len = count;
    drop_front(st->hex_buf, hex, count);
    set_hex_len(st, hex - count);
}

void pending_compose_to_hex(iconv_state *st) {
    const uint32_t comp = st->comp_buf_len;
    const uint32_t hex = pending_hex_len(st);
    if (comp == 0) return;
    ICV_ASSERT(comp + hex <= HEX_BUF_CODES);
    // The shift must come first, or the copy would overwrite hex_buf's codes. With 2 codes in
    // comp_buf and 3 in hex_buf, the three move to slots 2 to 4 and the two fill slots 0 and 1.
    std::memmove(st->hex_buf + comp, st->hex_buf, hex * sizeof(inc_t));
    std::memcpy(st->hex_buf, st->comp_buf, comp * sizeof(inc_t));
    set_hex_len(st, comp + hex);
    st->comp_buf_len = 0;
}

bool pending_write_hex(iconv_state *st, uint32_t count, char **outbuf, uint32_t *outbytesleft) {
    ICV_ASSERT(count <= pending_hex_len(st));
    if (!write_codes(st, st->hex_buf, count, outbuf, outbytesleft)) return false;
    pending_take_hex(st, count);
    return true;
}

bool pending_write_all(iconv_state *st, char **outbuf, uint32_t *outbytesleft) {
    if (st->comp_buf_len > 0) {
        if (!write_codes(st, st->comp_buf, st->comp_buf_len, outbuf, outbytesleft)) return false;
        // Emptied before hex_buf is tried, so that a retry after E2BIG does not write these codes
        // twice.
        st->comp_buf_len = 0;
    }
    if (st->hex_buf_len > 0) {
        if (!write_codes(st, st->hex_buf, pending_hex_len(st), outbuf, outbytesleft)) return false;
        st->hex_buf_len = 0;
    }
    return true;
}

void pending_discard(iconv_state *st) {
    // Clearing the counts is enough, since codes beyond them are not read as pending.
    st->hex_buf_len = 0;
    st->comp_buf_len = 0;
}

PendingCopy pending_save(const iconv_state *st) {
    PendingCopy copy;
    // Whole arrays are copied whatever the counts, so the copy's arrays must match the record's in
    // size. The saved input bytes are not part of the copy.
    std::memcpy(copy.comp, st->comp_buf, sizeof copy.comp);
    copy.comp_len = st->comp_buf_len;
    std::memcpy(copy.hex, st->hex_buf, sizeof copy.hex);
    copy.hex_len = st->hex_buf_len;
    return copy;
}

void pending_restore(iconv_state *st, const PendingCopy &copy) {
    std::memcpy(st->comp_buf, copy.comp, sizeof copy.comp);
    st->comp_buf_len = copy.comp_len;
    std::memcpy(st->hex_buf, copy.hex, sizeof copy.hex);
    st->hex_buf_len = copy.hex_len;
}
