/*
 * Tries lead and trail byte pairs in both the C library and ICU and keeps those that give the same
 * BMP code point. A kept pair goes into the table from code point to code and into the lists, with
 * Hangul split by whether it belongs to KS X 1001. One pass fills them all on the first call of
 * common_repertoire, and later calls share the result.
 */
#include "bench/cp949_repertoire.h"

#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstdio>

namespace bench {
namespace {

constexpr uint32_t NO_VALUE = 0xFFFFFFFF;

// The one code point that the C library decodes `pair` to, or no_value.
uint32_t libc_decode(iconv_t cd, const unsigned char pair[2]) {
    // Room for two code points, so that exactly 4 bytes left over proves that one was written.
    unsigned char out[8];
    char *ip = const_cast<char *>(reinterpret_cast<const char *>(pair));
    char *op = reinterpret_cast<char *>(out);
    size_t il = 2, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4)
        return NO_VALUE;
    return uint32_t(out[0]) << 24 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 | out[3];
}

// The one BMP code point that ICU decodes `pair` to, or no_value.
uint32_t icu_decode(UConverter *cnv, const unsigned char pair[2]) {
    UChar out[4];
    UErrorCode ec = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv, out, 4, reinterpret_cast<const char *>(pair), 2, &ec);
    // A code point beyond the BMP takes two units, so it is refused here.
    if (U_FAILURE(ec) || n != 1) return NO_VALUE;
    return out[0];
}

bool is_hangul_syllable(uint32_t u) {
    return u >= 0xAC00 && u <= 0xD7A3;
}

// The module maps the user-defined rows to U+F700.. where ICU uses U+E000.., and it leaves
// 0xA2E6 (euro sign) and 0xA2E7 (registered sign) unmapped; none of them can be compared.
bool module_differs(unsigned lead, unsigned trail) {
    return lead == 0xC9 || lead == 0xFE || (lead == 0xA2 && (trail == 0xE6 || trail == 0xE7));
}

Cp949Repertoire build() {
    Cp949Repertoire r;
    // Starts at 1: code 0 means "none", so NUL has no entry of its own.
    for (uint16_t c = 1; c < 0x80; ++c)
        r.code_of[c] = c;

    iconv_t cd = iconv_open("UCS-4BE", "CP949");
    UErrorCode ec = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open("windows-949", &ec);
    // ICU's default callback would turn an illegal pair into U+FFFD without reporting an error.
    if (U_SUCCESS(ec))
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ec);
    if (cd == reinterpret_cast<iconv_t>(-1) || U_FAILURE(ec)) {
        // The ASCII entries remain but the lists are empty, a case their users have to allow for.
        std::fprintf(stderr, "bench: cannot open CP949 in the C library or ICU\n");
        return r;
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
            if (module_differs(lead, trail)) continue;
            const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                           static_cast<unsigned char>(trail)};
            uint32_t u = libc_decode(cd, pair);
            // The first pair for a code point wins, so the table and the lists stay free of
            // duplicates.
            if (u == NO_VALUE || u > 0xFFFF || u != icu_decode(cnv, pair) || r.code_of[u] != 0)
                continue;
            uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
            r.code_of[u] = code;
            r.double_byte.push_back(code);
            if (!is_hangul_syllable(u)) continue;
            // 0xB0A1 goes to the first list; 0x8141 goes to the second by its lead and 0xB041 by
            // its trail.
            if (lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1)
                r.ksx1001_hangul.push_back(code);
            else if (lead < 0xA1 || trail < 0xA1)
                r.extended_hangul.push_back(code);
        }
    }
    iconv_close(cd);
    ucnv_close(cnv);
    if (r.ksx1001_hangul.size() != 2350 || r.extended_hangul.size() != 8822)
        std::fprintf(stderr,
                     "bench: warning: %zu KS X 1001 and %zu extended Hangul syllables decode alike "
                     "in the C library and ICU; CP949 has 2350 and 8822\n",
                     r.ksx1001_hangul.size(), r.extended_hangul.size());
    return r;
}

} // namespace

const Cp949Repertoire &common_repertoire() {
    static const Cp949Repertoire r = build();
    return r;
}

} // namespace bench
