#include "utf16.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ICV_UTF16_AVX2 1
#endif

namespace icv_node {

#ifdef ICV_UTF16_AVX2
namespace {

// compress[m]: the shuffle that gathers, of eight two-byte lanes, those whose bits are set in m,
// in order (0x80: a zero byte).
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

// 16 bytes a step, while 18 are left to read and there is room for 16 units: each of the 16 read
// as a character's lead gives the unit that it and the one or two bytes after it make, and the
// units of the leads are kept. A character stepped into half way was written whole; a step that
// meets a lead of four bytes is left to the caller. Korean text mixes one- and three-byte
// characters, whose branches a loop over characters mispredicts: this is several times faster.
__attribute__((target("avx2,popcnt"))) void avx2_utf8_to_utf16(const unsigned char **p,
                                                               const unsigned char *end,
                                                               char16_t **out, size_t room,
                                                               unsigned *seen) {
    const unsigned char *in = *p;
    char16_t *o = *out;
    char16_t *const last = o + room;
    const __m256i low6 = _mm256_set1_epi16(0x3F), low5 = _mm256_set1_epi16(0x1F);
    __m256i wide = _mm256_setzero_si256();
    while (end - in >= 18 && last - o >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        // Bytes 0xF0 and above: their max with 0xEF is not 0xEF.
        const __m128i ef = _mm_set1_epi8(static_cast<char>(0xEF));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, ef), ef)) != 0xFFFF) break;
        const __m256i b0 = _mm256_cvtepu8_epi16(bytes);
        const __m256i b1 = _mm256_and_si256(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 1))), low6);
        const __m256i b2 = _mm256_and_si256(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2))), low6);
        const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, low5), 6), b1);
        const __m256i three = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(b1, 6)), b2);
        __m256i units =
            _mm256_blendv_epi8(b0, two, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xBF)));
        units = _mm256_blendv_epi8(units, three, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF)));
        // Bytes 0x80 to 0xBF, read as signed, are those below -64: they continue a character.
        const unsigned leads =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64)))) &
            0xFFFF;
        const auto row = [](unsigned m) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(compress[m].data()));
        };
        units = _mm256_shuffle_epi8(units, _mm256_set_m128i(row(leads >> 8), row(leads & 0xFF)));
        wide = _mm256_or_si256(wide, units);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(units));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + __builtin_popcount(leads & 0xFF)),
                         _mm256_extracti128_si256(units, 1));
        o += __builtin_popcount(leads);
        in += 16;
    }
    while (in < end && (*in & 0xC0) == 0x80)
        ++in;
    // The dropped lanes are zero: the or of the lanes kept.
    __m128i any = _mm_or_si128(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    any = _mm_or_si128(any, _mm_srli_si128(any, 8));
    any = _mm_or_si128(any, _mm_srli_si128(any, 4));
    any = _mm_or_si128(any, _mm_srli_si128(any, 2));
    *seen |= static_cast<unsigned>(_mm_extract_epi16(any, 0));
    *p = in;
    *out = o;
}

const bool avx2_usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");

} // namespace
#endif

size_t utf8_to_utf16(const char *in, size_t length, char16_t *out, unsigned *seen) {
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    const unsigned char *const end = p + length;
    char16_t *o = out;
    unsigned wide = 0;
    while (p < end) {
#ifdef ICV_UTF16_AVX2
        // `out` has room for `length` units; from a character's start, and after one of four
        // bytes, which it leaves to this loop.
        if (avx2_usable && end - p >= 18) {
            avx2_utf8_to_utf16(&p, end, &o, length - static_cast<size_t>(o - out), seen);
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
