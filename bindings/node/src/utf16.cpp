#include "utf16.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ICV_UTF16_SSE 1
#endif

namespace icv_node {

#ifdef ICV_UTF16_SSE
namespace {

// compress[m]: the shuffle that gathers the two-byte lanes whose bits are set in m, in order
// (0x80: a zero byte).
constexpr auto compress = [] {
    std::array<std::array<unsigned char, 16>, 256> table{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((m >> lane & 1) == 0) continue;
            table[m][n++] = static_cast<unsigned char>(2 * lane);
            table[m][n++] = static_cast<unsigned char>(2 * lane + 1);
        }
        while (n < 16)
            table[m][n++] = 0x80;
    }
    return table;
}();

// Eight bytes a step, while 16 are left to read and 8 units of room: every one of the eight read
// as a character's lead gives the unit that it and the one or two bytes after it make, and the
// units of the leads are kept. A character stepped into half way was written whole, and a step
// that meets a lead of four bytes leaves it to the caller. Korean text mixes one- and three-byte
// characters, whose branches a loop over characters mispredicts: this is several times faster.
__attribute__((target("sse4.1,popcnt"))) void sse_utf8_to_utf16(const unsigned char **p,
                                                                const unsigned char *end,
                                                                char16_t **out, size_t room,
                                                                unsigned *seen) {
    const unsigned char *in = *p;
    char16_t *o = *out;
    char16_t *const last = o + room;
    const __m128i low6 = _mm_set1_epi16(0x3F), low5 = _mm_set1_epi16(0x1F);
    __m128i wide = _mm_setzero_si128();
    while (end - in >= 16 && last - o >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        // Bytes 0xF0 and above: the max with 0xEF is not 0xEF.
        const __m128i below_f0 =
            _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8('\xEF')), _mm_set1_epi8('\xEF'));
        if ((_mm_movemask_epi8(below_f0) & 0xFF) != 0xFF) break;
        const __m128i b0 = _mm_cvtepu8_epi16(v);
        const __m128i b1 = _mm_and_si128(_mm_cvtepu8_epi16(_mm_srli_si128(v, 1)), low6);
        const __m128i b2 = _mm_and_si128(_mm_cvtepu8_epi16(_mm_srli_si128(v, 2)), low6);
        const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, low5), 6), b1);
        const __m128i three =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(b1, 6)), b2);
        __m128i units = _mm_blendv_epi8(b0, two, _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xBF)));
        units = _mm_blendv_epi8(units, three, _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xDF)));
        // Bytes 0x80 to 0xBF, read as signed, are those below -64: they continue a character.
        const unsigned leads =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)))) & 0xFF;
        units = _mm_shuffle_epi8(
            units, _mm_loadu_si128(reinterpret_cast<const __m128i *>(compress[leads].data())));
        wide = _mm_or_si128(wide, units);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), units);
        o += __builtin_popcount(leads);
        in += 8;
    }
    while (in < end && (*in & 0xC0) == 0x80)
        ++in;
    wide = _mm_or_si128(wide, _mm_srli_si128(wide, 8));
    wide = _mm_or_si128(wide, _mm_srli_si128(wide, 4));
    wide = _mm_or_si128(wide, _mm_srli_si128(wide, 2));
    *seen |= static_cast<unsigned>(_mm_extract_epi16(wide, 0));
    *p = in;
    *out = o;
}

const bool sse_usable = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("popcnt");

} // namespace
#endif

size_t utf8_to_utf16(const char *in, size_t length, char16_t *out, unsigned *seen) {
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    const unsigned char *const end = p + length;
    char16_t *o = out;
    unsigned wide = 0;
    while (p < end) {
#ifdef ICV_UTF16_SSE
        // `out` has room for `length` units; from a character's start, and after one of four
        // bytes, which it leaves to this loop.
        if (sse_usable && end - p >= 16) {
            sse_utf8_to_utf16(&p, end, &o, length - static_cast<size_t>(o - out), seen);
            if (p == end) break;
        }
#endif
        const unsigned c = *p;
        // Korean text is mostly three-byte characters between short runs of ASCII.
        if (c >= 0xE0 && c < 0xF0 && end - p >= 3) {
            const unsigned u = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            wide |= u;
            *o++ = static_cast<char16_t>(u);
            p += 3;
        } else if (c < 0x80) {
            *o++ = static_cast<char16_t>(c);
            ++p;
        } else if (c < 0xE0) {
            if (end - p < 2) break;
            const unsigned u = (c & 0x1F) << 6 | (p[1] & 0x3F);
            wide |= u;
            *o++ = static_cast<char16_t>(u);
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3) break;
            const unsigned u = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            wide |= u;
            *o++ = static_cast<char16_t>(u);
            p += 3;
        } else {
            if (end - p < 4) break;
            const unsigned u =
                ((c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F)) -
                0x10000;
            wide |= 0x100;
            *o++ = static_cast<char16_t>(0xD800 | u >> 10);
            *o++ = static_cast<char16_t>(0xDC00 | (u & 0x3FF));
            p += 4;
        }
    }
    *seen |= wide;
    return static_cast<size_t>(o - out);
}

void Utf16Output::trim(size_t kept) {
    if (capacity_ * sizeof(char16_t) <= kept) return;
    units_.reset();
    capacity_ = 0;
    clear();
}

void Utf16Output::reserve(size_t count) {
    if (capacity_ - size_ >= count) return;
    const size_t wanted = size_ + count;
    const size_t capacity = wanted > 2 * capacity_ ? wanted : 2 * capacity_;
    // Left uninitialised: every unit is written before it is read.
    std::unique_ptr<char16_t[]> units(new char16_t[capacity]);
    if (size_ > 0) memcpy(units.get(), units_.get(), size_ * sizeof(char16_t));
    units_ = std::move(units);
    capacity_ = capacity;
}

void Utf16Output::append_utf8(const char *in, size_t length) {
    // No more UTF-16 units than UTF-8 bytes.
    reserve(length);
    size_ += utf8_to_utf16(in, length, units_.get() + size_, &seen_);
}

void Utf16Output::append(const Utf16Output &other) {
    reserve(other.size_);
    if (other.size_ > 0)
        memcpy(units_.get() + size_, other.units_.get(), other.size_ * sizeof(char16_t));
    size_ += other.size_;
    seen_ |= other.seen_;
}

void Utf16Output::narrow() {
    auto *const bytes = reinterpret_cast<char *>(units_.get());
    for (size_t i = 0; i < size_; ++i)
        bytes[i] = static_cast<char>(units_[i]);
}

} // namespace icv_node
