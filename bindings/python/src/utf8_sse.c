#include "utf8_sse.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>
#include <pthread.h>

/* compress[m]: the shuffle that gathers the two-byte lanes whose bits are set in m, in order. */
static unsigned char compress[256][16];
/* pack[m]: the shuffle that keeps of four lanes, each a character's UTF-8 in its bytes 0 to 2,
 * the bytes of its length: bit i of m (i < 4) set when lane i is two bytes or more, bit i + 4
 * when it is three. */
static unsigned char pack[256][16];
static int usable;
static pthread_once_t once = PTHREAD_ONCE_INIT;

static void prepare(void) {
    for (unsigned m = 0; m < 256; m++) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 8; lane++) {
            if (m >> lane & 1) {
                compress[m][n++] = (unsigned char)(2 * lane);
                compress[m][n++] = (unsigned char)(2 * lane + 1);
            }
        }
        while (n < 16)
            compress[m][n++] = 0x80; /* a zero byte */
        n = 0;
        for (unsigned lane = 0; lane < 4; lane++) {
            unsigned length = 1 + (m >> lane & 1) + (m >> (lane + 4) & 1);
            for (unsigned byte = 0; byte < length; byte++)
                pack[m][n++] = (unsigned char)(4 * lane + byte);
        }
        while (n < 16)
            pack[m][n++] = 0x80;
    }
    usable = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("popcnt");
}

int utf8_sse_usable(void) {
    pthread_once(&once, prepare);
    return usable;
}

__attribute__((target("sse4.1,popcnt"))) void utf8_sse_to_units(const unsigned char **p,
                                                                const unsigned char *end,
                                                                uint16_t **out,
                                                                const uint16_t *last) {
    const unsigned char *in = *p;
    uint16_t *o = *out;
    const __m128i low6 = _mm_set1_epi16(0x3F), low5 = _mm_set1_epi16(0x1F);
    while (end - in >= 16 && last - o >= 8) {
        const __m128i v = _mm_loadu_si128((const __m128i *)in);
        /* Each of the first eight bytes read as the lead of a character: the unit that it and
         * the one or two bytes after it make. Lanes of bytes that continue one are dropped. */
        const __m128i b0 = _mm_cvtepu8_epi16(v);
        const __m128i b1 = _mm_and_si128(_mm_cvtepu8_epi16(_mm_srli_si128(v, 1)), low6);
        const __m128i b2 = _mm_and_si128(_mm_cvtepu8_epi16(_mm_srli_si128(v, 2)), low6);
        const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, low5), 6), b1);
        const __m128i three =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(b1, 6)), b2);
        __m128i units = _mm_blendv_epi8(b0, two, _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xBF)));
        units = _mm_blendv_epi8(units, three, _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xDF)));
        /* Bytes 0x80 to 0xBF, read as signed, are those below -64: they continue a character. */
        const unsigned leads =
            ~(unsigned)_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))) & 0xFF;
        units = _mm_shuffle_epi8(units, _mm_loadu_si128((const __m128i *)compress[leads]));
        _mm_storeu_si128((__m128i *)o, units);
        o += __builtin_popcount(leads);
        in += 8;
    }
    /* The last character read may run past the eight bytes. */
    while (in < end && (*in & 0xC0) == 0x80)
        in++;
    *p = in;
    *out = o;
}

__attribute__((target("sse4.1,popcnt"))) size_t
utf8_sse_from_units(unsigned char *out, const uint16_t *units, size_t count, size_t *written) {
    unsigned char *o = out;
    size_t i = 0;
    const __m128i low6 = _mm_set1_epi32(0x3F);
    for (; count - i > 16; i += 8) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(units + i));
        if (_mm_testz_si128(v, _mm_set1_epi16((short)0xFF80))) {
            _mm_storel_epi64((__m128i *)o, _mm_packus_epi16(v, v));
            o += 8;
            continue;
        }
        for (int half = 0; half < 2; half++) {
            const __m128i c = _mm_cvtepu16_epi32(half ? _mm_srli_si128(v, 8) : v);
            const __m128i c6 = _mm_srli_epi32(c, 6), c12 = _mm_srli_epi32(c, 12);
            /* The bytes of each character's two- and three-byte forms, in their order. */
            const __m128i two = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0x80C0), c6),
                                             _mm_slli_epi32(_mm_and_si128(c, low6), 8));
            const __m128i three =
                _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0x8080E0), c12),
                             _mm_or_si128(_mm_slli_epi32(_mm_and_si128(c6, low6), 8),
                                          _mm_slli_epi32(_mm_and_si128(c, low6), 16)));
            const __m128i two_or_more = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F));
            const __m128i three_bytes = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF));
            __m128i forms = _mm_blendv_epi8(c, two, two_or_more);
            forms = _mm_blendv_epi8(forms, three, three_bytes);
            const unsigned m = (unsigned)_mm_movemask_ps(_mm_castsi128_ps(two_or_more)) |
                               (unsigned)_mm_movemask_ps(_mm_castsi128_ps(three_bytes)) << 4;
            _mm_storeu_si128((__m128i *)o,
                             _mm_shuffle_epi8(forms, _mm_loadu_si128((const __m128i *)pack[m])));
            o += 4 + __builtin_popcount(m);
        }
    }
    *written = (size_t)(o - out);
    return i;
}

#else

int utf8_sse_usable(void) {
    return 0;
}

void utf8_sse_to_units(const unsigned char **p, const unsigned char *end, uint16_t **out,
                       const uint16_t *last) {
    (void)p, (void)end, (void)out, (void)last;
}

size_t utf8_sse_from_units(unsigned char *out, const uint16_t *units, size_t count,
                           size_t *written) {
    (void)out, (void)units, (void)count;
    *written = 0;
    return 0;
}

#endif
