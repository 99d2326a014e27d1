// A pair's own composition on input: sequences whose shape a compose table cannot hold, since
// its first entry that begins with the codes read decides. A Hangul L V may end there or take a
// T, and whichever of {L, V} and {L, V, T} came first in a table, the other would never compose.
// So the pair says by rule what composes, and the engine's reader gathers, holds and hands back
// the codes, as the compose table's reader does.
#pragma once

#include "generic_iconv/generic_iconv.h"

struct PairComposer {
    bool (*starts)(inc_t code);              // the code may begin a sequence
    inc_t (*compose)(inc_t acc, inc_t next); // what acc and next make; 0 when nothing
    bool (*extends)(inc_t acc);              // what acc made may take one more code
};

// The composer of the conversion: the pair's, when the conversion maps the pair's codes (the
// source's inc_to_ucs4 and the target's ucs4_to_inc are the pair's) and has no compose table;
// else null.
const PairComposer *pair_composer(const iconv_state *st);

// Reads one character, composing the pair's sequences (the read_char contract). One code at most
// is held in comp_buf between calls, with its input bytes in saved_bytes, so that its hex form
// shows them; it goes out ahead of whatever follows it that does not extend it.
int32_t read_pair_composed(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                           inc_t *code);
