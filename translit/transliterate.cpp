// The library's one export, called by the engine for each character that the target lacks.
#include "translit/substitute_table.h"

#include <algorithm>
#include <type_traits>

extern "C" ICV_EXPORT uint32_t transliterate(uint32_t *translit_buf, uint32_t *translit_len,
                                             const uint32_t *units, int32_t units_length) {
    // Each substitute stands for one character; a sequence of several has none.
    if (units_length != sizeof(uint32_t)) return 0;
    const substitute *end = SUBSTITUTES + SUBSTITUTE_COUNT;
    const substitute *s = std::lower_bound(
        SUBSTITUTES, end, units[0], [](const substitute &e, uint32_t c) { return e.from < c; });
    if (s == end || s->from != units[0]) return 0;
    uint32_t n = 0;
    for (; n < TRANSLIT_BUF_UNITS && s->to[n] != 0; ++n)
        translit_buf[n] = s->to[n];
    *translit_len = n * sizeof(uint32_t);
    return 1;
}

static_assert(std::is_same_v<decltype(&transliterate), translit_fn_t>);
