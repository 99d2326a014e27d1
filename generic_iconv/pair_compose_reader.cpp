// The pair's composition on input: the reader that gathers a sequence by the pair's rule, holds
// it when the input ends inside it, and hands back what it made.
#include "generic_iconv/pair_composer.h"

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/fast_lane.h"
#include "generic_iconv/icv_assert.h"
#include "generic_iconv/pending_codes.h"

#include <cstring>

// The rule holds for the pair's codes: those that the pair's encodings map (copies of their
// descriptors, which take the general path, compose alike).
const PairComposer *pair_composer(const iconv_state *st) {
    const PairComposer *pc = pair_fast_lane.composer;
    if (pc == nullptr || st->comp_table != nullptr) return nullptr;
    const bool pair_codes = st->from_enc->inc_to_ucs4 == pair_fast_lane.from->inc_to_ucs4 &&
                            st->to_enc->ucs4_to_inc == pair_fast_lane.to->ucs4_to_inc;
    return pair_codes ? pc : nullptr;
}

namespace {

// The input ends inside the sequence (or inside the character after it, which the next call
// may complete): acc waits in comp_buf, its bytes consumed and kept for its hex form.
int32_t hold(iconv_state *st, inc_t acc, const unsigned char *inbuf, uint32_t used, bool held) {
    const uint32_t kept = held ? st->saved_len : 0;
    ICV_ASSERT(kept + used <= sizeof st->saved_bytes);
    std::memcpy(st->saved_bytes + kept, inbuf, used);
    st->saved_len = kept + used;
    if (held) pending_take(st, 1);
    pending_push_compose(st, &acc, 1);
    if (st->from_enc->save_state) st->from_enc->save_state(st->from_enc_udata);
    return static_cast<int32_t>(used);
}

// acc goes on as the character, with the count of its bytes read in this call (0 for a code
// held from an earlier call); what follows it is read again.
int32_t hand_back(iconv_state *st, inc_t acc, uint32_t used, bool held, inc_t *code) {
    st->_errno = 0;
    if (held) pending_take(st, 1);
    *code = acc;
    return static_cast<int32_t>(used);
}

} // namespace

int32_t read_pair_composed(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                           inc_t *code) {
    const PairComposer &pc = *pair_composer(st);
    const read_char_fn read = source_reader(st);
    const bool held = pending_compose_len(st) > 0;
    inc_t acc = held ? st->comp_buf[0] : NO_CHAR;
    uint32_t used = 0;
    if (!held) {
        const int32_t n = read(st, inbuf, inbytesleft, &acc);
        if (st->_errno != 0 || !pc.starts(acc)) {
            if (st->_errno == 0) *code = acc; // a character, or none (NO_CHAR)
            return n;
        }
        used = static_cast<uint32_t>(n);
    }
    while (used < inbytesleft) {
        inc_t next = NO_CHAR;
        const int32_t n = read(st, inbuf + used, inbytesleft - used, &next);
        if (st->_errno == EINVAL && !st->via_iconvstr) {
            // A character cut by the end of the input, which the next call may complete. Held
            // already, the call ends at it with acc still held.
            if (held && used == 0) return n;
            st->_errno = 0;
            return hold(st, acc, inbuf, used, held);
        }
        const inc_t composed = st->_errno == 0 && next != NO_CHAR ? pc.compose(acc, next) : 0;
        if (composed == 0) return hand_back(st, acc, used, held, code);
        acc = composed;
        used += static_cast<uint32_t>(n);
        if (!pc.extends(acc)) return hand_back(st, acc, used, held, code);
    }
    return hold(st, acc, inbuf, used, held);
}
