// The process's memos, one per descriptor pair, in static storage.
//
// Static zero-filled storage rather than calloc: a memo is claimed during a conversion call,
// which must not allocate, it can then never fail, and it needs no free (it lasts as long as
// the module). Its pages stay untouched, and take no memory, until entries in them are learnt.
#include "generic_iconv/fast_lane_memo.h"

#include <sched.h>

namespace {

enum : uint32_t { FREE, CLAIMED, READY };

// A memo and the pair it belongs to. The key holds the operations that the lane calls as well,
// so that a descriptor rebuilt at the address of another is not taken for it.
struct MemoSlot {
    uint32_t state; // FREE, CLAIMED or READY, through atomic_ref
    const encoding_desc *from;
    const encoding_desc *to;
    read_char_fn read;
    inc_to_ucs4_fn to_ucs4;
    ucs4_to_inc_fn from_ucs4;
    output_char_fn write;
    LaneMemo memo;

    bool holds(const encoding_desc *f, const encoding_desc *t) const {
        return from == f && to == t && read == f->read_char && to_ucs4 == f->inc_to_ucs4 &&
               from_ucs4 == t->ucs4_to_inc && write == t->output_char;
    }
};

MemoSlot slots[LANE_MEMO_PAIRS];

} // namespace

LaneMemo *lane_memo_for(const iconv_state *st) {
    const encoding_desc *from = st->from_enc;
    const encoding_desc *to = st->to_enc;
    for (MemoSlot &slot : slots) {
        std::atomic_ref<uint32_t> slot_state(slot.state);
        uint32_t state = slot_state.load(std::memory_order_acquire);
        if (state == FREE) {
            if (slot_state.compare_exchange_strong(state, CLAIMED, std::memory_order_acquire)) {
                slot.from = from;
                slot.to = to;
                slot.read = from->read_char;
                slot.to_ucs4 = from->inc_to_ucs4;
                slot.from_ucs4 = to->ucs4_to_inc;
                slot.write = to->output_char;
                slot_state.store(READY, std::memory_order_release);
                return &slot.memo;
            }
        }
        // Another thread is writing the key: a few stores, so the wait is short.
        while ((state = slot_state.load(std::memory_order_acquire)) != READY)
            sched_yield();
        if (slot.holds(from, to)) return &slot.memo;
    }
    return nullptr;
}
