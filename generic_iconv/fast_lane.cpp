// Whether a conversion call takes the fast lane: the conditions listed in fast_lane.h.
#include "generic_iconv/fast_lane.h"

#include "generic_iconv/engine_internal.h"

// Fills the caller's lane from the state record, which it only reads; descriptors are matched by
// address, not by content.
void fast_lane_begin(iconv_state *st, FastLane &lane) {
    const encoding_desc *from = st->from_enc;
    const encoding_desc *to = st->to_enc;
    lane.usable = from == pair_fast_lane.from && to == pair_fast_lane.to && !from->save_state &&
                  !from->restore_state && !to->save_state && !to->restore_state &&
                  !to->output_reset && st->comp_table == nullptr && st->inc_to_inc == nullptr &&
                  !st->from_wchar && !st->to_wchar && !(st->flags & FROM_HEX_FLAGS);
    // Set even when usable is false, so usable alone says whether run may be called.
    lane.run = pair_fast_lane.run;
    // At most one NUL flag is true; with both false, lane_known refuses a NUL and lane_run stops
    // before it.
    lane.nul_dropped = st->via_iconvstr && (st->flags & NUL_IGNORE);
    lane.nul_written = !st->via_iconvstr;
}
