/*
 * Packs a Carried into the raw bytes of an mbstate_t and unpacks it again, so the two functions
 * must agree on the layout.
 */
#include "gconv/carried_state.h"

#include <string.h>

namespace icv_gconv {

namespace {

// Layout in the state's bytes: text length, skip (two bytes, native order), text.
constexpr size_t SKIP_AT = 1;
constexpr size_t TEXT_AT = 3;
static_assert(sizeof(mbstate_t) >= TEXT_AT + CARRIED_TEXT_MAX);

} // namespace

Carried load_carried(const mbstate_t *state) {
    unsigned char raw[sizeof(mbstate_t)];
    memcpy(raw, state, sizeof raw);
    Carried c;
    // A length above 5 counts as no text, since PairCall::feed copies text_len bytes into a
    // five-byte buffer.
    c.text_len = raw[0] <= CARRIED_TEXT_MAX ? raw[0] : 0;
    memcpy(&c.skip, raw + SKIP_AT, sizeof c.skip);
    memcpy(c.text, raw + TEXT_AT, CARRIED_TEXT_MAX);
    return c;
}

void store_carried(mbstate_t *state, const Carried &carried) {
    // Zeroed so that any bytes past the 3 + 5 used are defined.
    unsigned char raw[sizeof(mbstate_t)] = {};
    raw[0] = carried.text_len;
    memcpy(raw + SKIP_AT, &carried.skip, sizeof carried.skip);
    memcpy(raw + TEXT_AT, carried.text, CARRIED_TEXT_MAX);
    memcpy(state, raw, sizeof raw);
}

} // namespace icv_gconv
