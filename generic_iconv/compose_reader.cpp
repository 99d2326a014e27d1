// Composition on input: the reader that gathers the codes of a compose sequence and hands back
// the composed code, or the first code alone.
#include "generic_iconv/engine_internal.h"
#include "generic_iconv/icv_assert.h"
#include "generic_iconv/pending_codes.h"

#include <cstring>

int32_t compose_match(const inc_t *inc, uint32_t buf_len, const comp_entry *table,
                      uint32_t comp_len) {
    ICV_ASSERT(buf_len && comp_len && inc);
    for (uint32_t i = 0; i < comp_len; ++i)
        if (table[i].incs_len >= buf_len &&
            std::memcmp(table[i].incs, inc, buf_len * sizeof(inc_t)) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

namespace {

// A compose sequence being gathered: pending codes first, then characters read now.
struct ComposeAttempt {
    inc_t codes[4];
    uint32_t len;
    uint32_t from_pending; // how many of the codes were pending
    uint32_t rest;         // input bytes left after those read so far
    uint32_t first_rest;   // input bytes left after the first code, when it was read now
};

// The first code goes on alone; the others are read again, or stay pending.
int32_t hand_back_first(iconv_state *st, const ComposeAttempt &a, uint32_t inbytesleft,
                        inc_t *code) {
    st->_errno = 0;
    *code = a.codes[0];
    if (a.from_pending == 0) return static_cast<int32_t>(inbytesleft - a.first_rest);
    pending_take(st, 1);
    if (st->flags & FROM_HEX_FLAGS) pending_compose_to_hex(st);
    return 0;
}

// The codes make the composed character.
int32_t compose(iconv_state *st, const ComposeAttempt &a, const comp_entry &entry,
                uint32_t inbytesleft, inc_t *code) {
    st->_errno = 0;
    *code = entry.comp_inc;
    pending_take(st, a.from_pending);
    if (st->flags & FROM_HEX_FLAGS) pending_compose_to_hex(st);
    return static_cast<int32_t>(inbytesleft - a.rest);
}

// The input ran out inside a sequence: all its codes wait in comp_buf, their bytes consumed.
int32_t wait_for_more(iconv_state *st, const ComposeAttempt &a, uint32_t inbytesleft) {
    pending_take(st, a.from_pending);
    pending_push_compose(st, a.codes, a.len);
    if (st->from_enc->save_state) st->from_enc->save_state(st->from_enc_udata);
    return static_cast<int32_t>(inbytesleft);
}

// Adds the next code to the attempt: the next pending one, or a character read now. False when
// the read failed or gave no character, with its count in *n.
bool next_code(iconv_state *st, ComposeAttempt &a, uint32_t pending, const unsigned char *inbuf,
               uint32_t inbytesleft, int32_t *n) {
    inc_t next = NO_CHAR;
    if (a.from_pending < pending) {
        next = pending_at(st, a.from_pending++);
    } else {
        *n = source_reader(st)(st, inbuf + (inbytesleft - a.rest), a.rest, &next);
        a.rest -= static_cast<uint32_t>(*n);
        if (st->_errno != 0 || next == NO_CHAR) return false;
        if (a.len == 0) a.first_rest = a.rest;
    }
    a.codes[a.len++] = next;
    return true;
}

// A read that failed or gave no character. As the first read it is the call's own outcome,
// exactly as the plain reader gives it; later it cuts the attempt short, unless it took the
// last input bytes and no character came of them.
int32_t read_ended(iconv_state *st, const ComposeAttempt &a, uint32_t inbytesleft, int32_t n,
                   inc_t *code) {
    if (a.len == 0) {
        if (a.rest == 0 && st->from_enc->save_state) st->from_enc->save_state(st->from_enc_udata);
        return n;
    }
    if (st->_errno != 0 || a.rest > 0) return hand_back_first(st, a, inbytesleft, code);
    return wait_for_more(st, a, inbytesleft);
}

} // namespace

// Reads one character, composing sequences of the table. Pending codes come first, as if they
// were read now: codes that earlier calls consumed (a sequence cut short by the end of the
// input, or codes that the hex restore gave up). A sequence that the input cuts short waits in
// comp_buf for the next call.
//
// When pending codes turn out not to compose with what follows, the first of them is handed
// back alone with a count of 0 (its bytes were consumed earlier) and the rest stay pending;
// under a from-hex flag they go back to hex_buf, where the next character's hex restore sees
// them first, as it would see them in the input. So the result is the same as reading the whole
// input in one call, and pending codes reach the output ahead of whatever follows them.
int32_t generic_read_compose_char(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                                  inc_t *code) {
    const uint32_t pending = pending_len(st);
    ComposeAttempt a{{}, 0, 0, inbytesleft, 0};
    for (;;) {
        int32_t n = 0;
        if (!next_code(st, a, pending, inbuf, inbytesleft, &n))
            return read_ended(st, a, inbytesleft, n, code);
        const int32_t m = compose_match(a.codes, a.len, st->comp_table, st->comp_len);
        if (m < 0) return hand_back_first(st, a, inbytesleft, code);
        const comp_entry &entry = st->comp_table[m];
        if (entry.incs_len == a.len) return compose(st, a, entry, inbytesleft, code);
        // An entry longer than four codes can never complete.
        if (a.len == 4) return hand_back_first(st, a, inbytesleft, code);
        if (a.rest == 0 && a.from_pending == pending) return wait_for_more(st, a, inbytesleft);
    }
}
