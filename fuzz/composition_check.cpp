#include <iterator>

#include "fuzz/conversion_driver.h"
#include "fuzz/fuzz_checks.h"

namespace {

// A few letters, so that entries share beginnings and inputs hit them often; I, L, N and the
// hyphen also start hex forms when a from-hex flag is set.
constexpr char LETTERS[] = {'A', 'B', 'C', 'I', 'L', 'N', '-'};
constexpr size_t LETTER_COUNT = std::size(LETTERS);

// Composed codes that CP949 maps: Hangul, a symbol, user-defined characters, an extended
// syllable and two letters (a composed code may be one of the components).
constexpr inc_t COMPOSED[] = {0xB0A1, 0xB0A2, 0xA1A1, 0xC9A1, 0xFEFE, 0x8141, 0x41, 0x5A};
constexpr size_t COMPOSED_COUNT = std::size(COMPOSED);

// Input pieces besides the letters: Hangul, a stray lead before a line feed, a NUL, a lone lead
// byte, another letter, hex forms, a pair without a mapping and a user-defined character.
const std::string OTHERS[] = {
    "\xB0\xA1", "\x81\x0A", std::string(1, '\0'), "\xB0",     "x",
    "IL--41",   "NI--42",   "\xA2\xE6",           "\xC9\xA1",
};
constexpr size_t OTHER_COUNT = std::size(OTHERS);

constexpr size_t MAX_ENTRIES = 6;

} // namespace

// Two bytes of flags; the table (a count byte, then for each entry a length byte, the component
// bytes and a composed-code byte); the schedule; then one input piece per byte.
std::string check_composition(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    const uint32_t flags = in.u16();
    comp_entry table[MAX_ENTRIES] = {};
    const uint32_t entries = 1 + in.u8() % MAX_ENTRIES;
    for (uint32_t e = 0; e < entries; ++e) {
        // Lengths 1 to 4, and now and then an entry of no components, which never matches.
        const uint8_t len = in.u8();
        table[e].incs_len = len >= 0xF0 ? 0 : 1 + len % 4;
        for (uint32_t i = 0; i < table[e].incs_len; ++i)
            table[e].incs[i] = static_cast<unsigned char>(LETTERS[in.u8() % LETTER_COUNT]);
        table[e].comp_inc = COMPOSED[in.u8() % COMPOSED_COUNT];
    }
    const Schedule schedule = Schedule::read(in);
    std::string input;
    while (in.left() > 0) {
        const uint8_t b = in.u8();
        if (b < 0xC0)
            input += LETTERS[b % LETTER_COUNT];
        else
            input += OTHERS[(b - 0xC0) % OTHER_COUNT];
    }
    StateSetup setup;
    setup.comp_table = table;
    setup.comp_len = entries;
    std::string fault = check_split_invariance(flags, setup, input, schedule);
    if (fault.empty()) return fault;
    std::string t = " table";
    for (uint32_t e = 0; e < entries; ++e) {
        t += " {";
        for (uint32_t i = 0; i < table[e].incs_len; ++i)
            t += static_cast<char>(table[e].incs[i]);
        t += " -> " + hex32(table[e].comp_inc) + "}";
    }
    return fault + t;
}
