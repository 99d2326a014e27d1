// Tests of the hex restore, composition and streaming that run on any source and target whose
// ASCII codes are the ASCII values: the toy pair, and CP949 to UTF-8 once it is built. Each
// instantiation describes its pair by a few characters and what they become.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "tests/engine/engine_harness.h"

struct PairTraits {
    const char *name;
    const encoding_desc *from;
    const encoding_desc *to;
    std::string legal; // a two-byte character with a mapping
    std::string legal_out;
    inc_t legal_code;
    std::string legal2; // another one
    std::string legal2_out;
    inc_t legal2_code;
    inc_t unmapped_code;              // a code the reader gives that has no UCS-4 value
    std::string replacement;          // what INVALID_REPLACE writes
    std::vector<std::string> illegal; // bytes with illegal input; the first is one two-byte unit
    std::string lone_lead;            // a byte that needs a second one
};

inline void PrintTo(const PairTraits &pair, std::ostream *os) {
    *os << pair.name;
}

// The hex form of illegal input, "IL--XX" per byte.
inline std::string illegal_hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : bytes)
        s += std::string("IL--") + digits[b >> 4] + digits[b & 15];
    return s;
}

class PairTestBase : public ::testing::TestWithParam<PairTraits> {
  protected:
    const PairTraits &pair() const { return GetParam(); }
    ConvSetup setup(uint32_t flags, const std::vector<comp_entry> *table = nullptr) const {
        ConvSetup s{pair().from, pair().to, flags};
        if (table) {
            s.table = table->data();
            s.table_len = static_cast<uint32_t>(table->size());
        }
        return s;
    }
};

class PairHex : public PairTestBase {};
class PairComposition : public PairTestBase {};
class PairStreaming : public PairTestBase {};

inline std::string pair_test_name(const ::testing::TestParamInfo<PairTraits> &info) {
    return info.param.name;
}

#define INSTANTIATE_PAIR_SUITES(prefix, traits)                                                    \
    INSTANTIATE_TEST_SUITE_P(prefix, PairHex, ::testing::Values(traits), pair_test_name);          \
    INSTANTIATE_TEST_SUITE_P(prefix, PairComposition, ::testing::Values(traits), pair_test_name);  \
    INSTANTIATE_TEST_SUITE_P(prefix, PairStreaming, ::testing::Values(traits), pair_test_name)

inline constexpr uint32_t BOTH_FROM_HEX = ILLEGAL_FROM_HEX | NON_ID_FROM_HEX;
