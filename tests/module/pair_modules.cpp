/*
 * Builds the byte strings that the tests feed to the modules or expect back, each from its
 * arguments alone.
 */
#include "tests/module/pair_modules.h"

std::vector<unsigned char> utf8_of(uint32_t value) {
    if (value < 0x80) return {static_cast<unsigned char>(value)};
    const uint32_t n = value < 0x800       ? 2
                       : value < 0x10000   ? 3
                       : value < 0x200000  ? 4
                       : value < 0x4000000 ? 5
                                           : 6;
    std::vector<unsigned char> out(n);
    // Filled from the last byte back, six bits at a time, so that value ends up holding just the
    // lead byte's bits.
    for (uint32_t i = n - 1; i > 0; --i, value >>= 6)
        out[i] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    // The cast keeps the low byte of the shifted mask: for U+AC00, n is 3, 0xFF00 >> 3 is 0x1FE0,
    // and 0xE0 | 0x0A gives 0xEA.
    out[0] = static_cast<unsigned char>((0xFF00u >> n) | value);
    return out;
}

std::vector<unsigned char> hex_form(const char *prefix, const std::vector<unsigned char> &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<unsigned char> out;
    for (unsigned char b : bytes) {
        // Exactly four characters are copied, without a terminator, so prefix must have at least
        // four.
        out.insert(out.end(), prefix, prefix + 4);
        out.push_back(static_cast<unsigned char>(digits[b >> 4]));
        out.push_back(static_cast<unsigned char>(digits[b & 0xF]));
    }
    return out;
}

std::vector<unsigned char> cp949_bytes(uint32_t code) {
    if (code < 0x100) return {static_cast<unsigned char>(code)};
    return {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)};
}
