// What a conversion descriptor carries from one call to the next.
//
// The C library keeps no per-descriptor data of a module's own and never tells a module that a
// descriptor is closed; all that a descriptor has is the step's mbstate_t (8 bytes). So each call
// opens a pair-module conversion of its own and closes it before it returns, and the little that
// must outlive a call travels in the mbstate_t:
// - the codes of an unfinished hex form (at most five ASCII characters) that the pair module
//   holds when the input ends inside one: taken out as text at the end of a call and fed back in
//   as input at the start of the next;
// - the number of bytes of the next character's output that a following step has already
//   taken: a following step may stop inside the output of one character (a hex form is several
//   characters), and the input then stands at that character, whose output must not be handed
//   on twice.
// A zero-filled state, as the C library sets it at iconv_open, carries nothing.
#pragma once

#include <stdint.h>
#include <wchar.h>

namespace icv_gconv {

inline constexpr unsigned CARRIED_TEXT_MAX = 5;

struct Carried {
    unsigned char text[CARRIED_TEXT_MAX] = {};
    uint8_t text_len = 0;
    uint16_t skip = 0; // bytes of the coming output already handed on
};

Carried load_carried(const mbstate_t *state);
void store_carried(mbstate_t *state, const Carried &carried);

} // namespace icv_gconv
