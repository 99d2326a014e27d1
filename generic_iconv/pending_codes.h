// Pending codes: the codes a conversion holds after their input bytes were consumed, waiting
// for what follows them in the input or for a flush.
//
// They live in two buffers of the state record: comp_buf (at most 4), the start of a compose
// sequence, and hex_buf (at most 6), the start of a hex form or codes queued behind comp_buf's.
// In input order every code of comp_buf comes before every code of hex_buf. These routines are
// the only ones that change the two buffers, and each keeps that order.
#pragma once

#include "generic_iconv/generic_iconv.h"

inline uint32_t pending_compose_len(const iconv_state *st) {
    return st->comp_buf_len;
}
inline uint32_t pending_hex_len(const iconv_state *st) {
    return static_cast<uint32_t>(st->hex_buf_len);
}
// All pending codes.
inline uint32_t pending_len(const iconv_state *st) {
    return pending_compose_len(st) + pending_hex_len(st);
}
// Pending code i, counted in input order from the oldest.
inline inc_t pending_at(const iconv_state *st, uint32_t i) {
    return i < st->comp_buf_len ? st->comp_buf[i] : st->hex_buf[i - st->comp_buf_len];
}

// Push: appends codes behind all pending ones, to hex_buf.
void pending_push_hex(iconv_state *st, const inc_t *codes, uint32_t count);
// Push: starts a compose sequence with these codes; nothing else may be pending.
void pending_push_compose(iconv_state *st, const inc_t *codes, uint32_t count);

// Take: removes the `count` oldest pending codes, whoever held them.
void pending_take(iconv_state *st, uint32_t count);
// Take: removes the `count` oldest codes of hex_buf.
void pending_take_hex(iconv_state *st, uint32_t count);

// Hand over: the `count` oldest codes of hex_buf go to the composition reader (comp_buf, which
// must be empty), and the rest of hex_buf waits behind them.
void pending_hex_to_compose(iconv_state *st, uint32_t count);
// Hand over: every code of comp_buf goes back in front of hex_buf, where the hex restore sees
// it first, as it would see it in the input.
void pending_compose_to_hex(iconv_state *st);

// Write out: the `count` oldest codes of hex_buf are written as ordinary characters, all or
// nothing, and removed. False when they do not fit (E2BIG): nothing is written or removed.
bool pending_write_hex(iconv_state *st, uint32_t count, char **outbuf, uint32_t *outbytesleft);
// Write out, at a flush: comp_buf's codes, then hex_buf's, each buffer all or nothing and
// emptied once written. False when one does not fit (E2BIG); it and what follows stay pending.
bool pending_write_all(iconv_state *st, char **outbuf, uint32_t *outbytesleft);
// A flush without an output buffer: the pending codes are dropped.
void pending_discard(iconv_state *st);

// A copy of both buffers, for a character that reads pending codes and then turns out not to be
// consumed: restoring the copy leaves them as the character found them.
struct PendingCopy {
    inc_t comp[4];
    uint32_t comp_len;
    inc_t hex[6];
    int32_t hex_len;
};
PendingCopy pending_save(const iconv_state *st);
void pending_restore(iconv_state *st, const PendingCopy &copy);
