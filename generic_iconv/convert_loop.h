// The conversion loop of one conversion call with input.
#pragma once

#include "generic_iconv/generic_iconv.h"

// The caller's positions and counts, kept in locals during a call and stored back at its end.
struct Cursor {
    char *in;
    uint32_t in_left;
    char *out;
    uint32_t out_left;
};

enum class LoopEnd {
    normal,            // finish as the end of a call says
    pending_do_not_fit // pending codes do not fit: return E2BIG without restoring the source's
                       // checkpoint
};

// Converts characters at the cursor while input and room last: the fast lane for the common
// ones, the general path's stages for the others. Stops at the first character that is not
// consumed, with _errno at its error (0 when there is none).
//
// Stack: a call uses the same few KiB whatever its size (the per-character scratch of 128
// output codes and 8 UCS-4 units, the output stage's 4 KiB gather, the lane's locals; nothing
// per call is kept on the stack), so it converts on thread stacks of 64 KiB; a test runs a
// 1 MiB call on one.
LoopEnd convert_loop(iconv_state *st, Cursor &c);
