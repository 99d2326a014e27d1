// Restoring hex forms in the input ("IL--C9", "NI--41") to the bytes they stand for: a pure
// matcher of codes against the forms, and the loop's step that reads a candidate and decides
// what becomes of it.
#pragma once

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/convert_loop.h"
#include "generic_iconv/generic_iconv.h"

// The forms that a conversion reads back.
struct HexForms {
    const uint32_t *illegal_prefix; // four codes; null unless ILLEGAL_FROM_HEX is set
    const uint32_t *non_id_prefix;  // four codes; null unless NON_ID_FROM_HEX is set
    hex_to_int_fn hex_to_int;       // the source's digit value, -1 for a code that is none
};

// The forms of this conversion, by its flags, with its source's digit values.
HexForms hex_forms_of(const iconv_state *st);

enum class HexMatchKind {
    complete, // the first six codes are a form
    partial,  // every code fits: the codes are the start of a form (no codes at all included)
    mismatch, // a code does not fit, so the codes can never become a form
};

struct HexMatch {
    HexMatchKind kind;
    uint32_t fitting; // leading codes that fit a form: 6 when complete, all when partial
};

inline const uint32_t *hex_prefix_for(const HexForms &forms, inc_t first) {
    if (forms.illegal_prefix != nullptr && first == forms.illegal_prefix[0])
        return forms.illegal_prefix;
    if (forms.non_id_prefix != nullptr && first == forms.non_id_prefix[0])
        return forms.non_id_prefix;
    return nullptr;
}

// Matches codes against the forms. The first code chooses the prefix ("IL--" wins when both
// forms are read back and their prefixes begin alike); the next three must equal the rest of
// it, the two after that must be hex digits. Codes after the sixth are not looked at. Inline:
// the hex restore calls it for every character it reads.
inline HexMatch match_hex_form(const HexForms &forms, const inc_t *codes, uint32_t count) {
    if (count == 0) return {HexMatchKind::partial, 0};
    const uint32_t *prefix = hex_prefix_for(forms, codes[0]);
    if (prefix == nullptr) return {HexMatchKind::mismatch, 0};
    const uint32_t n = count < HEX_FORM_LEN ? count : HEX_FORM_LEN;
    for (uint32_t pos = 1; pos < n; ++pos) {
        const bool fits =
            pos < HEX_PREFIX_LEN ? codes[pos] == prefix[pos] : forms.hex_to_int(codes[pos]) != -1;
        if (!fits) return {HexMatchKind::mismatch, pos};
    }
    return {n == HEX_FORM_LEN ? HexMatchKind::complete : HexMatchKind::partial, n};
}

// How many of the leading codes can no longer be the start of a form, given that all of them
// are not: at least one, and up to the first code from which the rest could still be one.
uint32_t hex_unformable_len(const HexForms &forms, const inc_t *codes, uint32_t count);

enum class HexOutcome {
    no_form,           // go on with the ordinary read at the same position
    restored,          // one byte written, its form consumed
    pending,           // the input ran out inside a candidate: all consumed, success
    text_filled_room,  // carried codes written as text used up the room
    text_does_not_fit, // carried codes do not fit: end the call at once with E2BIG
};

// The loop's step for a character under a from-hex flag, or with hex codes pending: tries the
// input at the cursor as (the rest of) a hex form whose start may be pending in hex_buf. The
// outcome is the one that a single call over the whole input would give.
HexOutcome hex_restore(iconv_state *st, Cursor &c);
