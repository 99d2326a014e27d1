#include "gconv/ucs4_call.h"

#include <errno.h>
#include <string.h>

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encodings/cp949_blocks.h"
#include "encodings/hangul.h"
#include "gconv/ucs4_tables.h"
#include "generic_iconv/icv_assert.h"

namespace icv_gconv {

namespace {

uint32_t load_unit(const unsigned char *p) {
    uint32_t u;
    memcpy(&u, p, 4);
    return u;
}

// Writes one unit of the form F (u fits its width).
template <UnitForm F> void store_unit(unsigned char *p, uint32_t u) {
    constexpr bool swap = F.big_endian != (std::endian::native == std::endian::big);
    if constexpr (F.width == 2) {
        uint16_t v = static_cast<uint16_t>(u);
        if constexpr (swap) v = __builtin_bswap16(v);
        memcpy(p, &v, 2);
    } else {
        if constexpr (swap) u = __builtin_bswap32(u);
        memcpy(p, &u, 4);
    }
}

// The bytes of the form F of the character u, one of Unicode's.
template <UnitForm F> size_t value_length(uint32_t u) {
    return F.width == 2 && u >= 0x10000 ? 4 : F.width;
}

// Writes the character u in the form F: beyond the BMP, UTF-16 takes a surrogate pair.
template <UnitForm F> void store_value(unsigned char *p, uint32_t u) {
    ICV_ASSERT(u < 0x110000 && (u & 0xFFFFF800) != 0xD800);
    if (F.width == 2 && u >= 0x10000) {
        store_unit<F>(p, 0xD7C0 + (u >> 10));
        store_unit<F>(p + 2, 0xDC00 | (u & 0x3FF));
    } else {
        store_unit<F>(p, u);
    }
}

// The length of the UTF-8 form that the lead byte b begins, as the module writes them (one to
// six bytes).
size_t form_length(unsigned char b) {
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
}

// Decodes the module's UTF-8 from *from to end into the form F in [*out, out_end), dropping the
// first *skip bytes of it (whole characters: a following step takes no less). False, with *from at
// the form whose character does not fit, when the room runs out.
template <UnitForm F>
bool put_units(const unsigned char **from, const unsigned char *end, unsigned char **out,
               unsigned char *out_end, uint16_t *skip) {
    const unsigned char *p = *from;
    unsigned char *o = *out;
    bool fits = true;
    while (p < end) {
        const size_t n = form_length(*p);
        uint32_t u = n == 1 ? *p : *p & (0x7Fu >> n);
        for (size_t i = 1; i < n; ++i)
            u = u << 6 | (p[i] & 0x3Fu);
        const size_t length = value_length<F>(u);
        if (*skip >= length) {
            *skip = static_cast<uint16_t>(*skip - length);
        } else {
            if (static_cast<size_t>(out_end - o) < length) {
                fits = false;
                break;
            }
            store_value<F>(o, u);
            o += length;
        }
        p += n;
    }
    *from = p;
    *out = o;
    return fits;
}

// Whether UTF-8 has a form for the unit u.
bool utf8_carries(uint32_t u) {
    return u <= 0x7FFFFFFF && (u & 0xFFFFF800) != 0xD800;
}

// The length of the UTF-8 form of u (carried).
size_t utf8_length(uint32_t u) {
    return u < 0x80        ? 1
           : u < 0x800     ? 2
           : u < 0x10000   ? 3
           : u < 0x200000  ? 4
           : u < 0x4000000 ? 5
                           : 6;
}

// Writes the form of u: the lead byte has n high bits set, then a zero bit and the value's top
// bits. A unit that UTF-8 cannot carry becomes "?", as the C library's transliteration writes
// it where nothing else is known.
size_t put_utf8(unsigned char *at, uint32_t u) {
    if (!utf8_carries(u)) {
        at[0] = '?';
        return 1;
    }
    const size_t n = utf8_length(u);
    if (n == 1) {
        at[0] = static_cast<unsigned char>(u);
        return 1;
    }
    at[0] = static_cast<unsigned char>((0xFF00u >> n) | (u >> (6 * (n - 1))));
    for (size_t i = 1; i < n; ++i)
        at[i] = static_cast<unsigned char>(0x80 | ((u >> (6 * (n - 1 - i))) & 0x3F));
    return n;
}

// The code that the table gives u, ready to store, or UNKNOWN_CODE when the module decides. ASCII
// is in the table as itself.
uint16_t table_code(uint32_t u) {
    return u < 0x10000 ? cp949_value_codes.code[u] : UNKNOWN_CODE;
}

// The length of a code of the table: the high bit of its first byte in memory tells, the low byte
// on a little-endian machine.
size_t code_length(uint16_t code) {
    constexpr unsigned LEAD_BIT = std::endian::native == std::endian::little ? 7 : 15;
    return 1 + (code >> LEAD_BIT & 1);
}

bool is_v(uint32_t u) {
    return u - HANGUL_V_FIRST < HANGUL_V_COUNT;
}

// The module's output of two bytes of input holds at most two characters of six hex codes.
constexpr size_t FORWARD_UTF8_ROOM = 64;

// The units handed to the module at once when the table knows none of them.
constexpr size_t BACK_SEGMENT_UNITS = 64;

size_t smaller(size_t a, size_t b) {
    return a < b ? a : b;
}

// The bytes of CP949 that the loop takes at once: enough characters that the end of the loop
// over them, at a count that varies, costs little.
constexpr size_t BLOCK = CP949_BLOCK;

#if defined(__SSE2__)
// Widens the halves of v with zeros before each of their bytes (or words) in memory when the form
// is big-endian, after them when it is little-endian.
template <UnitForm F> __m128i widen_low8(__m128i v, __m128i zero) {
    return F.big_endian ? _mm_unpacklo_epi8(zero, v) : _mm_unpacklo_epi8(v, zero);
}
template <UnitForm F> __m128i widen_high8(__m128i v, __m128i zero) {
    return F.big_endian ? _mm_unpackhi_epi8(zero, v) : _mm_unpackhi_epi8(v, zero);
}
template <UnitForm F> __m128i widen_low16(__m128i v, __m128i zero) {
    return F.big_endian ? _mm_unpacklo_epi16(zero, v) : _mm_unpacklo_epi16(v, zero);
}
template <UnitForm F> __m128i widen_high16(__m128i v, __m128i zero) {
    return F.big_endian ? _mm_unpackhi_epi16(zero, v) : _mm_unpackhi_epi16(v, zero);
}
#endif

// Writes the block of ASCII at p as units of the form F.
template <UnitForm F> void widen_ascii(const unsigned char *p, unsigned char *o) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < BLOCK; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i low = widen_low8<F>(bytes, zero);
        const __m128i high = widen_high8<F>(bytes, zero);
        auto *const to = reinterpret_cast<__m128i *>(o + F.width * i);
        if constexpr (F.width == 2) {
            _mm_storeu_si128(to, low);
            _mm_storeu_si128(to + 1, high);
        } else {
            _mm_storeu_si128(to, widen_low16<F>(low, zero));
            _mm_storeu_si128(to + 1, widen_high16<F>(low, zero));
            _mm_storeu_si128(to + 2, widen_low16<F>(high, zero));
            _mm_storeu_si128(to + 3, widen_high16<F>(high, zero));
        }
    }
#else
    for (size_t i = 0; i < BLOCK; ++i)
        store_unit<F>(o + F.width * i, p[i]);
#endif
}

// The unit of the character at c (a byte, or a pair whose second byte is at c[1]), 0 when the
// table does not know it (and for NUL): one load for either kind, with no branch on which it is,
// since text mixes them at random.
uint32_t unit_at(const uint16_t *values, const unsigned char *c) {
    return values[(static_cast<uint32_t>(c[0]) << 8 | c[1]) ^ 0x8000];
}

// Converts from *in the characters that the table knows into units of the form F (one each: the
// table's values are of the BMP), up to one that it does not (left unconsumed) or the end of the
// input. True when a known one does not fit.
template <UnitForm F>
bool pairs_to_units(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                    unsigned char *out_end) {
    const uint16_t *const values = cp949_pair_values.value;
    const unsigned char *p = *in;
    unsigned char *o = *out;
    constexpr size_t width = F.width;
    // Block by block while the input holds the byte after one (the second of a pair that its
    // last byte leads) and the room a unit for each byte: a block of ASCII at once, in any other
    // only the bytes that begin characters, found without reading the bytes one after the other.
    while (in_end - p > static_cast<ptrdiff_t>(BLOCK) &&
           static_cast<size_t>(out_end - o) >= width * BLOCK) {
        const Cp949Block block = cp949_block_at(p);
        if (block.high == 0) {
            widen_ascii<F>(p, o);
            p += BLOCK;
            o += width * BLOCK;
            continue;
        }
        for (uint64_t starts = block.starts; starts != 0; starts &= starts - 1) {
            const unsigned char *const c = p + static_cast<unsigned>(std::countr_zero(starts));
            const uint32_t value = unit_at(values, c);
            if (value == 0 && *c != 0) {
                *in = c;
                *out = o;
                return false;
            }
            store_unit<F>(o, value);
            o += width;
        }
        p += block.len;
    }
    // Far from both ends, where n characters (of two bytes at most, one unit each) fit whatever
    // they are, neither end is checked.
    for (size_t n; (n = smaller(static_cast<size_t>(out_end - o) / width,
                                static_cast<size_t>(in_end - p) / 2)) > 0;) {
        for (; n > 0; --n) {
            const uint32_t value = unit_at(values, p);
            if (value == 0 && *p != 0) {
                *in = p;
                *out = o;
                return false;
            }
            store_unit<F>(o, value);
            o += width;
            p += 1 + (*p >> 7);
        }
    }
    bool full = false;
    while (p < in_end) {
        const uint32_t lead = *p;
        uint32_t value = lead;
        if (lead >= 0x80) {
            if (in_end - p < 2) break;
            value = values[(lead - 0x80) << 8 | p[1]];
            if (value == 0) break;
        }
        if (static_cast<size_t>(out_end - o) < width) {
            full = true;
            break;
        }
        store_unit<F>(o, value);
        o += width;
        p += 1 + (lead >> 7);
    }
    *in = p;
    *out = o;
    return full;
}

// Writes the code c, with room for two bytes, and gives its length. A single byte is stored
// twice, the second time after it: a code that follows must write over it.
size_t put_code(unsigned char *at, uint16_t c) {
    memcpy(at, &c, 2);
    return code_length(c);
}

// The same, writing nothing after the code: its first byte and its last, which for a single byte
// are the same one.
size_t put_last_code(unsigned char *at, uint16_t c) {
    unsigned char bytes[2];
    memcpy(bytes, &c, 2);
    const size_t n = code_length(c);
    at[0] = bytes[0];
    at[n - 1] = bytes[1];
    return n;
}

// Writes the codes of the four units at p, with room for two bytes each; false, with nothing
// written, when the table lacks one of them. Four of ASCII, common in text, are one store.
bool put_four(const unsigned char *p, unsigned char **out) {
    const uint16_t *const codes = cp949_value_codes.code;
    const uint32_t u0 = load_unit(p);
    const uint32_t u1 = load_unit(p + 4);
    const uint32_t u2 = load_unit(p + 8);
    const uint32_t u3 = load_unit(p + 12);
    const uint32_t all = u0 | u1 | u2 | u3;
    if (all < 0x80) {
        const uint32_t bytes = std::endian::native == std::endian::little
                                   ? u0 | u1 << 8 | u2 << 16 | u3 << 24
                                   : u0 << 24 | u1 << 16 | u2 << 8 | u3;
        memcpy(*out, &bytes, 4);
        *out += 4;
        return true;
    }
    if (all >= 0x10000) return false;
    const uint16_t c0 = codes[u0];
    if (c0 == UNKNOWN_CODE) return false;
    const uint16_t c1 = codes[u1];
    if (c1 == UNKNOWN_CODE) return false;
    const uint16_t c2 = codes[u2];
    if (c2 == UNKNOWN_CODE) return false;
    const uint16_t c3 = codes[u3];
    if (c3 == UNKNOWN_CODE) return false;
    unsigned char *o = *out;
    o += put_code(o, c0);
    o += put_code(o, c1);
    o += put_code(o, c2);
    o += put_last_code(o, c3);
    *out = o;
    return true;
}

// The same from units to CP949 codes.
bool units_to_codes(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                    unsigned char *out_end) {
    const unsigned char *p = *in;
    unsigned char *o = *out;
    // Far from both ends, where n units fit whatever they are, neither end is checked: four at a
    // time while the table knows them all, then one at a time.
    for (size_t n; (n = smaller(static_cast<size_t>(out_end - o) / 2,
                                static_cast<size_t>(in_end - p) / 4)) > 0;) {
        for (; n >= 4; n -= 4, p += 16)
            if (!put_four(p, &o)) break;
        for (; n > 0; --n, p += 4) {
            const uint16_t code = table_code(load_unit(p));
            if (code == UNKNOWN_CODE) {
                *in = p;
                *out = o;
                return false;
            }
            o += put_last_code(o, code);
        }
    }
    // Room for one byte at most: a single byte fits, a pair does not.
    bool full = false;
    for (; in_end - p >= 4; p += 4) {
        const uint16_t code = table_code(load_unit(p));
        if (code == UNKNOWN_CODE) break;
        if (out_end == o || code_length(code) > 1) {
            full = true;
            break;
        }
        memcpy(o++, &code, 1);
    }
    *in = p;
    *out = o;
    return full;
}

} // namespace

template <UnitForm F>
int ToUnitsCall<F>::convert(const unsigned char **in, const unsigned char *in_end,
                            unsigned char **out, unsigned char *out_end, uint16_t *skip) {
    while (*in < in_end) {
        // A character whose output a following step took in part goes to the module, whose
        // output it was.
        if (*skip == 0) {
            if (pairs_to_units<F>(in, in_end, out, out_end)) return E2BIG;
            if (*in == in_end) break;
        }
        const int err = by_module(in, in_end, out, out_end, skip);
        if (err != 0) return err;
    }
    return 0;
}

// One character that the table leaves to the module (two bytes of input at most; the module may
// make two characters of them, an illegal byte and the one after it), written all or nothing.
template <UnitForm F>
int ToUnitsCall<F>::by_module(const unsigned char **in, const unsigned char *in_end,
                              unsigned char **out, unsigned char *out_end, uint16_t *skip) {
    if (!pair_.is_open() && !pair_.open(Carried{})) return EBADF;
    const unsigned char *const from = *in;
    unsigned char *const out_from = *out;
    const uint16_t skip_from = *skip;
    const unsigned char *const slice_end = in_end - from > 2 ? from + 2 : in_end;
    const size_t irreversible_from = pair_.irreversible();
    const bool dropping_from = pair_.dropping();
    unsigned char utf8[FORWARD_UTF8_ROOM];
    unsigned char *written = utf8;
    uint16_t no_skip = 0;
    int err = pair_.convert(in, slice_end, &written, utf8 + sizeof utf8, &no_skip);
    const unsigned char *read = utf8;
    if (!put_units<F>(&read, written, out, out_end, skip)) {
        // The room ends inside: convert again as far as the characters whose units fit whole.
        // The module holds nothing between characters here, so it starts afresh.
        *in = from;
        *out = out_from;
        *skip = skip_from;
        pair_.set_irreversible(irreversible_from);
        if (!pair_.restart(Carried{}, dropping_from)) return EBADF;
        unsigned char *again = utf8;
        pair_.convert(in, slice_end, &again, utf8 + (read - utf8), &no_skip);
        read = utf8;
        put_units<F>(&read, again, out, out_end, skip);
        return E2BIG;
    }
    // A character cut by the end of the slice, not of the input, is read again from there.
    if (err == EINVAL && slice_end < in_end) err = 0;
    return err;
}

template class ToUnitsCall<UTF16LE_FORM>;
template class ToUnitsCall<UTF16BE_FORM>;
template class ToUnitsCall<UTF32LE_FORM>;
template class ToUnitsCall<UTF32BE_FORM>;

int FromUcs4Call::convert(const unsigned char **in, const unsigned char *in_end,
                          unsigned char **out, unsigned char *out_end, uint16_t *skip) {
    while (in_end - *in >= 4) {
        // While the module may hold a sequence, or a following step took part of a character's
        // output, the module goes on.
        if (hold_ == nullptr && *skip == 0) {
            if (units_to_codes(in, in_end, out, out_end)) return E2BIG;
            if (in_end - *in < 4) break;
        }
        const int err = by_module(in, in_end, out, out_end, skip);
        if (err != 0) return err;
    }
    return *in == in_end ? 0 : stop_before(in, out, out_end, EINVAL);
}

// The units from *in that go to the module: those that the table does not know, and any while the
// module may hold a sequence; never one that UTF-8 cannot carry, which is the step's own.
int FromUcs4Call::by_module(const unsigned char **in, const unsigned char *in_end,
                            unsigned char **out, unsigned char *out_end, uint16_t *skip) {
    if (!pair_.is_open() && !pair_.open(Carried{})) return EBADF;
    unsigned char utf8[BACK_SEGMENT_UNITS * 6];
    unsigned char *written = utf8;
    const unsigned char *const from = *in;
    const unsigned char *p = from;
    const unsigned char *hold = hold_;
    bool l_last = l_last_;
    for (; in_end - p >= 4 && written + 6 <= utf8 + sizeof utf8; p += 4) {
        const uint32_t u = load_unit(p);
        if (!utf8_carries(u) && !translit_) break;
        if (p != from && hold == nullptr && table_code(u) != UNKNOWN_CODE) break;
        written += put_utf8(written, u);
        // An L begins what the module holds; a V after it extends it; anything else ends it.
        const bool l = hangul_is_l(u);
        if (l)
            hold = p;
        else if (!(l_last && is_v(u)))
            hold = nullptr;
        l_last = l;
    }
    if (p == from) {
        // A unit that UTF-8 cannot carry. What the module holds goes out before it, as it
        // would on the way through UTF-8.
        if (!ignore_) return stop_before(in, out, out_end, EILSEQ);
        ++dropped_;
        *in += 4;
        return 0;
    }
    const unsigned char *read = utf8;
    unsigned char *const out_from = *out;
    const int err = pair_.convert(&read, written, out, out_end, skip);
    // The input stands at the unit of the character where the module stopped, if it did.
    for (size_t at = 0; at < static_cast<size_t>(read - utf8); *in += 4) {
        const uint32_t u = load_unit(*in);
        at += utf8_carries(u) ? utf8_length(u) : 1;
        if (!utf8_carries(u)) ++dropped_;
    }
    if (read == written) {
        hold_ = hold;
        l_last_ = l_last;
        return err;
    }
    if (err == E2BIG && *in == from && *out == out_from && hold_ != nullptr) {
        // Not even what it held from before fits: that goes back to the input.
        *in = hold_;
        if (!pair_.restart(Carried{}, pair_.dropping())) return EBADF;
    }
    hold_ = nullptr;
    l_last_ = false;
    return err;
}

// Ends the conversion with err before the unit at *in, writing first what the module holds; E2BIG
// with the input at the start of that when it does not fit.
int FromUcs4Call::stop_before(const unsigned char **in, unsigned char **out, unsigned char *out_end,
                              int err) {
    if (hold_ == nullptr) return err;
    if (!pair_.write_held(out, out_end)) {
        *in = hold_;
        err = E2BIG;
        if (!pair_.restart(Carried{}, pair_.dropping())) err = EBADF;
    }
    hold_ = nullptr;
    l_last_ = false;
    return err;
}

} // namespace icv_gconv
