/*
 * Computes both lookup tables, pair to value and value to code, from the single CP949_INDEX during
 * compilation, so no start-up code has to fill them before first use.
 */
#include "gconv/ucs4_tables.h"

#include <bit>

#include "encodings/cp949_pairs.h"

namespace icv_gconv {

namespace {

consteval PairValues make_pair_values() {
    PairValues t{};
    for (uint32_t lead = 0x80; lead < 0x100; ++lead)
        for (uint32_t trail = 0; trail < 0x100; ++trail)
            t.value[(lead - 0x80) << 8 | trail] =
                static_cast<uint16_t>(cp949_pair_value(CP949_INDEX, lead, trail));
    // Bit 0x8000 puts these rows after the pairs: 0x41 followed by 0x20 lands at 0xC120 and gives
    // 0x41.
    for (uint32_t byte = 0; byte < 0x80; ++byte)
        for (uint32_t next = 0; next < 0x100; ++next)
            t.value[0x8000 | byte << 8 | next] = static_cast<uint16_t>(byte);
    return t;
}

consteval ValueCodes make_value_codes() {
    constexpr Cp949CodeOfValue CODES = make_code_of_value(CP949_INDEX);
    ValueCodes t{};
    for (uint32_t value = 0; value < 0x10000; ++value) {
        const uint32_t code = CODES.code[value];
        // Code 0xB0A1 becomes bytes B0 A1, and 0x41 becomes 41 41; the bit_cast keeps that memory
        // order on either endianness.
        const unsigned char bytes[2] = {static_cast<unsigned char>(code > 0xFF ? code >> 8 : code),
                                        static_cast<unsigned char>(code)};
        // A code of 0 marks a missing mapping except at value 0, where it is NUL's own code.
        t.code[value] = value == 0 || code != 0 ? std::bit_cast<uint16_t>(bytes) : UNKNOWN_CODE;
    }
    return t;
}

} // namespace

constinit const PairValues cp949_pair_values = make_pair_values();
constinit const ValueCodes cp949_value_codes = make_value_codes();

static_assert(!ICV_CP949_EURO, "the bridge's tables are MS-CP949's");

} // namespace icv_gconv
