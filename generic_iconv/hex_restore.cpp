// Hex forms in the input back to bytes: the matcher, and the step that gathers a candidate from
// pending codes and the input, restores its byte, leaves it pending, or gives it up.
#include "generic_iconv/hex_restore.h"

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/icv_assert.h"
#include "generic_iconv/pending_codes.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// Matching

// The source names the prefixes it reads back (every descriptor here points at the ones the hex
// writer writes); its codes for them are taken to be their UCS-4 values, as in every encoding
// whose ASCII codes are the ASCII values. Four units of each are compared; the lengths are not
// consulted.
HexForms hex_forms_of(const iconv_state *st) {
    const encoding_desc *from = st->from_enc;
    return {(st->flags & ILLEGAL_FROM_HEX) ? from->illegal_prefix : nullptr,
            (st->flags & NON_ID_FROM_HEX) ? from->non_id_prefix : nullptr, from->hex_to_int};
}

uint32_t hex_unformable_len(const HexForms &forms, const inc_t *codes, uint32_t count) {
    uint32_t len = 1;
    while (len < count &&
           match_hex_form(forms, codes + len, count - len).kind == HexMatchKind::mismatch)
        ++len;
    return len;
}

// ---------------------------------------------------------------------------------------------
// The step

namespace {

// A candidate: the codes pending in hex_buf, then those read now at the cursor.
struct HexCandidate {
    inc_t codes[HEX_FORM_LEN];
    uint32_t carried; // codes that were pending
    uint32_t count;
    uint32_t bytes; // input bytes of the codes read now
    HexMatch match;
};

// Reads on while the codes are the start of a form and input is left. A read that fails or
// takes no bytes ends the candidate as a mismatch; the ordinary read meets it again.
HexCandidate gather(iconv_state *st, const Cursor &c, const HexForms &forms) {
    const read_char_fn read = source_reader(st);
    HexCandidate h;
    h.carried = h.count = pending_hex_len(st);
    h.bytes = 0;
    h.match = {HexMatchKind::partial, 0};
    if (h.carried > 0) {
        std::memcpy(h.codes, st->hex_buf, h.carried * sizeof(inc_t));
        h.match = match_hex_form(forms, h.codes, h.count);
    }
    const unsigned char *p = bytes_at(c.in);
    while (h.match.kind == HexMatchKind::partial && h.bytes < c.in_left) {
        inc_t code = NO_CHAR;
        const int32_t len = read(st, p + h.bytes, c.in_left - h.bytes, &code);
        if (st->_errno != 0 || len <= 0) {
            h.match = {HexMatchKind::mismatch, h.count};
            break;
        }
        h.codes[h.count++] = code;
        h.bytes += static_cast<uint32_t>(len);
        h.match = match_hex_form(forms, h.codes, h.count);
    }
    return h;
}

unsigned char toDecml(const iconv_state *st, const inc_t *form) {
    const int32_t i0 = st->from_enc->hex_to_int(form[4]);
    const int32_t i1 = st->from_enc->hex_to_int(form[5]);
    ICV_ASSERT(i0 != -1 && i1 != -1);
    return static_cast<unsigned char>(i0 * 16 + i1);
}

void consume(Cursor &c, uint32_t bytes) {
    c.in += bytes;
    c.in_left -= bytes;
}

// A complete form: its byte goes straight to the output, unmapped. It fits: a character starts
// only with room.
HexOutcome restore_byte(iconv_state *st, Cursor &c, const HexCandidate &h) {
    *c.out++ = static_cast<char>(toDecml(st, h.codes));
    --c.out_left;
    st->hex_byte_written = 1;
    consume(c, h.bytes);
    pending_take_hex(st, h.carried);
    return HexOutcome::restored;
}

// The input ran out inside a candidate: its codes wait for the next call.
HexOutcome leave_pending(iconv_state *st, Cursor &c, const HexCandidate &h) {
    const uint32_t src_len = c.in_left - h.bytes;
    ICV_ASSERT(src_len == 0);
    pending_push_hex(st, h.codes + h.carried, h.count - h.carried);
    consume(c, h.bytes);
    return HexOutcome::pending;
}

// What pending codes that can no longer begin a form become. Within one call they would be read
// again as ordinary characters: under composition that means by the composition reader, so they
// go to it (four at most; the rest wait behind them); otherwise they are written as text, after
// which the rest is tried again against the same input.
enum class Settled { handed_over, written, text_does_not_fit, text_filled_room };

Settled settle_unformable(iconv_state *st, Cursor &c, uint32_t count) {
    if (composes_input(st)) {
        pending_hex_to_compose(st, count < 4 ? count : 4);
        return Settled::handed_over;
    }
    if (!pending_write_hex(st, count, &c.out, &c.out_left)) return Settled::text_does_not_fit;
    return c.out_left == 0 ? Settled::text_filled_room : Settled::written;
}

} // namespace

HexOutcome hex_restore(iconv_state *st, Cursor &c) {
    const HexForms forms = hex_forms_of(st);
    for (;;) {
        const HexCandidate h = gather(st, c, forms);
        if (h.match.kind == HexMatchKind::complete) return restore_byte(st, c, h);
        if (h.match.kind == HexMatchKind::partial) return leave_pending(st, c, h);

        // No form here: what this call read is given up, back to the character's checkpoint.
        st->_errno = 0;
        if (h.carried == 0) {
            restore_source(st);
            return HexOutcome::no_form;
        }
        const Settled s = settle_unformable(st, c, hex_unformable_len(forms, h.codes, h.carried));
        if (s == Settled::text_does_not_fit) return HexOutcome::text_does_not_fit;
        restore_source(st);
        if (s == Settled::handed_over) return HexOutcome::no_form;
        if (s == Settled::text_filled_room) return HexOutcome::text_filled_room;
    }
}
