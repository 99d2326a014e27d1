#include "utf8_avx2.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>
#include <pthread.h>

/* compress[m]: the shuffle that gathers, of eight two-byte lanes, those whose bits are set in m,
 * in order (0x80: a zero byte). */
static unsigned char compress[256][16];
/* pack[m]: the shuffle that keeps, of four lanes that each hold a character's UTF-8 in their
 * bytes 0 to 2, the bytes of its form: bit i of m (i < 4) is set when lane i takes two bytes or
 * more, bit i + 4 when it takes three. */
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
            compress[m][n++] = 0x80;
        n = 0;
        for (unsigned lane = 0; lane < 4; lane++) {
            unsigned length = 1 + (m >> lane & 1) + (m >> (lane + 4) & 1);
            for (unsigned byte = 0; byte < length; byte++)
                pack[m][n++] = (unsigned char)(4 * lane + byte);
        }
        while (n < 16)
            pack[m][n++] = 0x80;
    }
    usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

int utf8_avx2_usable(void) {
    pthread_once(&once, prepare);
    return usable;
}

#define TARGET __attribute__((target("avx2,popcnt")))

/* The two halves of a shuffle, from two rows of a table. */
TARGET static __m256i rows(const unsigned char (*table)[16], unsigned low, unsigned high) {
    return _mm256_set_m128i(_mm_loadu_si128((const __m128i *)table[high]),
                            _mm_loadu_si128((const __m128i *)table[low]));
}

TARGET void utf8_avx2_to_units(const unsigned char **p, const unsigned char *end, uint16_t **out,
                               const uint16_t *last) {
    const unsigned char *in = *p;
    uint16_t *o = *out;
    const __m256i low6 = _mm256_set1_epi16(0x3F), low5 = _mm256_set1_epi16(0x1F);
    while (end - in >= 18 && last - o >= 16) {
        /* Each of 16 bytes read as the lead of a character: the unit that it and the one or
         * two bytes after it make. The lanes of bytes that continue a character are dropped. */
        const __m128i bytes = _mm_loadu_si128((const __m128i *)in);
        const __m256i b0 = _mm256_cvtepu8_epi16(bytes);
        const __m256i b1 = _mm256_and_si256(
            _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(in + 1))), low6);
        const __m256i b2 = _mm256_and_si256(
            _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(in + 2))), low6);
        const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, low5), 6), b1);
        const __m256i three = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(b1, 6)), b2);
        __m256i units =
            _mm256_blendv_epi8(b0, two, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xBF)));
        units = _mm256_blendv_epi8(units, three, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF)));
        /* Bytes 0x80 to 0xBF, read as signed, are those below -64: they continue a character. */
        const unsigned leads =
            ~(unsigned)_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))) & 0xFFFF;
        units = _mm256_shuffle_epi8(units, rows(compress, leads & 0xFF, leads >> 8));
        _mm_storeu_si128((__m128i *)o, _mm256_castsi256_si128(units));
        _mm_storeu_si128((__m128i *)(o + __builtin_popcount(leads & 0xFF)),
                         _mm256_extracti128_si256(units, 1));
        o += __builtin_popcount(leads);
        in += 16;
    }
    /* The last character read may run past the 16 bytes. */
    while (in < end && (*in & 0xC0) == 0x80)
        in++;
    *p = in;
    *out = o;
}

TARGET size_t utf8_avx2_from_units(unsigned char *out, const uint16_t *units, size_t count,
                                   size_t *written) {
    unsigned char *o = out;
    size_t i = 0;
    const __m256i low6 = _mm256_set1_epi32(0x3F);
    for (; count - i > 16; i += 8) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(units + i));
        if (_mm_testz_si128(v, _mm_set1_epi16((short)0xFF80))) {
            _mm_storel_epi64((__m128i *)o, _mm_packus_epi16(v, v));
            o += 8;
            continue;
        }
        const __m256i c = _mm256_cvtepu16_epi32(v);
        const __m256i c6 = _mm256_srli_epi32(c, 6);
        /* The bytes of each character's two- and three-byte forms, in their order. */
        const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0x80C0), c6),
                                            _mm256_slli_epi32(_mm256_and_si256(c, low6), 8));
        const __m256i three =
            _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0x8080E0), _mm256_srli_epi32(c, 12)),
                            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(c6, low6), 8),
                                            _mm256_slli_epi32(_mm256_and_si256(c, low6), 16)));
        const __m256i two_or_more = _mm256_cmpgt_epi32(c, _mm256_set1_epi32(0x7F));
        const __m256i three_bytes = _mm256_cmpgt_epi32(c, _mm256_set1_epi32(0x7FF));
        __m256i forms = _mm256_blendv_epi8(c, two, two_or_more);
        forms = _mm256_blendv_epi8(forms, three, three_bytes);
        const unsigned longer = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(two_or_more));
        const unsigned longest = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(three_bytes));
        const unsigned low = (longer & 0xF) | (longest & 0xF) << 4;
        const unsigned high = longer >> 4 | (longest >> 4) << 4;
        forms = _mm256_shuffle_epi8(forms, rows(pack, low, high));
        _mm_storeu_si128((__m128i *)o, _mm256_castsi256_si128(forms));
        o += 4 + __builtin_popcount(low);
        _mm_storeu_si128((__m128i *)o, _mm256_extracti128_si256(forms, 1));
        o += 4 + __builtin_popcount(high);
    }
    *written = (size_t)(o - out);
    return i;
}

#else

int utf8_avx2_usable(void) {
    return 0;
}

void utf8_avx2_to_units(const unsigned char **p, const unsigned char *end, uint16_t **out,
                        const uint16_t *last) {
    (void)p, (void)end, (void)out, (void)last;
}

size_t utf8_avx2_from_units(unsigned char *out, const uint16_t *units, size_t count,
                            size_t *written) {
    (void)out, (void)units, (void)count;
    *written = 0;
    return 0;
}

#endif
