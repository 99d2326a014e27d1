// Streaming properties over random inputs: whatever the call boundaries and the output room,
// the output and the input consumed equal those of one call over the whole input.
#include <cerrno>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/pair_cases.h"

namespace {

// Prints through the stream operator of StreamResult with zero for the other two fields, so an
// input in a failure message has the same form as the results beside it.
std::string escaped(const std::string &s) {
    std::ostringstream os;
    os << StreamResult{s, 0, 0};
    return os.str();
}

// The list must not be empty, since size() - 1 would wrap to a huge upper bound. The result refers
// into the list and must not outlive it.
template <typename T> const T &pick(const std::vector<T> &items, std::mt19937 &rng) {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
}

// Input bytes drawn from `tokens`, sometimes ending in a lone lead byte.
std::string random_input(const std::vector<std::string> &tokens, const PairTraits &pair,
                         std::mt19937 &rng) {
    std::string in;
    // At least one token is drawn, so the input is never empty as long as the tokens are not.
    const int count = std::uniform_int_distribution<int>(1, 30)(rng);
    for (int i = 0; i < count; ++i)
        in += pick(tokens, rng);
    // About one input in eight ends in half a character. Both sides of a comparison see the same
    // ending, so an error there is compared like any other result.
    if (rng() % 8 == 0) in += pair.lone_lead;
    return in;
}

// Gives sorted, distinct cut positions strictly inside the input, so no piece is empty. An input
// of two bytes can only be cut at 1.
std::vector<size_t> random_cuts(size_t size, std::mt19937 &rng) {
    std::vector<size_t> cuts;
    // Below two bytes there is no inner position, and the range 1 to size - 1 would be invalid for
    // the distribution.
    if (size < 2) return cuts;
    // Zero draws are allowed: the input then goes in uncut, and only the output room differs from
    // the reference run.
    const int count = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < count; ++i)
        cuts.push_back(std::uniform_int_distribution<size_t>(1, size - 1)(rng));
    // unique removes equal neighbours only, so the sort has to come first: 5, 2, 5 becomes 2, 5, 5
    // and then 2, 5.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

std::string cuts_text(const std::vector<size_t> &cuts) {
    std::string s;
    for (size_t cut : cuts)
        s += std::to_string(cut) + " ";
    return s;
}

// Compares one call with several random splits for `seeds` inputs; reports the first mismatch.
void check_splits(const ConvSetup &setup, const std::vector<std::string> &tokens,
                  const PairTraits &pair, int seeds) {
    const uint32_t rooms[] = {1, 2, 3, 7, 64};
    for (int seed = 0; seed < seeds; ++seed) {
        // The seed and the flags fix the input, the cuts and the rooms, so a reported failure can
        // be run again. The values come from one generator in sequence: adding or removing a draw
        // changes the cases after it.
        std::mt19937 rng(static_cast<uint32_t>(seed * 7919 + setup.flags));
        const std::string in = random_input(tokens, pair, rng);
        const StreamResult whole = run_whole(setup, in);
        for (int split = 0; split < 4; ++split) {
            const std::vector<size_t> cuts = random_cuts(in.size(), rng);
            // The divisor 5 is the number of entries in rooms and has to change with that list. A
            // limit of 1 or 2 is less than a three-byte output character needs, which brings the
            // E2BIG path into play.
            const uint32_t max_room = rooms[rng() % 5];
            const StreamResult pieces = run_split(setup, in, cuts, rng, max_room);
            // Compares whole results, so equal output with a different consumed count or error is
            // a mismatch too.
            if (pieces != whole) {
                ADD_FAILURE() << "flags " << std::hex << setup.flags << std::dec << ", seed "
                              << seed << ", input " << escaped(in) << ", cuts " << cuts_text(cuts)
                              << ", room up to " << max_room << ":\n  one call " << whole
                              << "\n  split    " << pieces;
                // Ends the check for this flags value after one report. The calling loop still
                // goes on to its next value.
                return;
            }
        }
    }
}

// Supplies fragments as well as whole forms, so that random joining builds forms in many ways.
// "IL-", "-", "C" and "9" in a row make a complete form, while "IL--C" before "x" makes a broken
// one.
std::vector<std::string> hex_tokens(const PairTraits &pair) {
    std::vector<std::string> tokens = {
        "a",  "x",   "C",     "9",     "f",        " ",        "\n",   std::string(1, '\0'),
        "I",  "L",   "N",     "-",     "IL",       "IL-",      "IL--", "IL--C",
        "NI", "NI-", "NI--4", "\x81I", pair.legal, pair.legal2};
    const std::string digits = "0123456789ABCDEFabcdefG";
    // Gives 20 digit pairs under both prefixes, in upper and lower case. Those starting with G are
    // not hex, so "IL--G9" has to remain text.
    for (char hi : {'C', '4', 'e', 'G', '0'})
        for (char lo : {'9', 'a', 'F', '1'}) {
            tokens.push_back(std::string("IL--") + hi + lo);
            tokens.push_back(std::string("NI--") + hi + lo);
        }
    // Illegal units give the policy flags something to act on. Without a policy they stop the
    // conversion, which tests that the stopping point does not depend on the cuts.
    for (const std::string &bad : pair.illegal)
        tokens.push_back(bad);
    return tokens;
}

TEST_P(PairStreaming, HexFormsDoNotDependOnCallBoundaries) {
    // The list ends with two values that have no from-hex flag. Under them the same tokens are
    // ordinary text, so nothing may be held back as a form.
    const uint32_t configs[] = {
        ILLEGAL_FROM_HEX,
        NON_ID_FROM_HEX,
        BOTH_FROM_HEX,
        ILLEGAL_FROM_HEX | ILLEGAL_DROP,
        BOTH_FROM_HEX | INVALID_REPLACE,
        BOTH_FROM_HEX | ILLEGAL_TO_HEX,
        ILLEGAL_FROM_HEX | ILLEGAL_DROP | INVALID_REPLACE | ILLEGAL_TO_HEX,
        NON_ID_FROM_HEX | ILLEGAL_TO_HEX,
        0,
        ILLEGAL_TO_HEX,
    };
    const auto tokens = hex_tokens(pair());
    // Each value gets 250 inputs with four splits, or 1000 comparisons when none fails.
    for (uint32_t flags : configs)
        check_splits(setup(flags), tokens, pair(), 250);
}

TEST_P(PairStreaming, CompositionDoesNotDependOnCallBoundaries) {
    // Composed codes must have a mapping; the table keeps to that.
    const std::vector<comp_entry> table = {
        {{'a', 'b', 'c'}, 3, pair().legal2_code},     {{'a', 'b'}, 2, pair().legal_code},
        {{'x', 'y', 'z', 'w'}, 4, pair().legal_code}, {{'b', 'x'}, 2, pair().legal2_code},
        {{'c', 'a'}, 2, pair().legal_code},
    };
    // Whole sequences stand beside their single letters, so a composition may arise inside one
    // token or across several. The q is in no table entry and breaks a match.
    std::vector<std::string> tokens = {"a",    "b",  "c",  "x",          "y",
                                       "z",    "w",  "ab", "abc",        "xyz",
                                       "xyzw", "bx", "q",  pair().legal, std::string(1, '\0')};
    for (const std::string &bad : pair().illegal)
        tokens.push_back(bad);
    // The braces around the flags give all four values the type uint32_t, since a loop over a
    // braced list needs one common element type.
    for (uint32_t flags :
         {0u, uint32_t{ILLEGAL_DROP}, uint32_t{INVALID_REPLACE}, uint32_t{ILLEGAL_TO_HEX}})
        check_splits(setup(flags, &table), tokens, pair(), 250);
}

// Text that the hex policy wrote for illegal input converts back to the original bytes under
// ILLEGAL_FROM_HEX, whatever the call boundaries of either conversion.
TEST_P(PairStreaming, HexFormsRoundTripToTheOriginalBytes) {
    std::vector<std::string> tokens = {"a", "b", "L", "N", "-", "0", "9", "z", " ", "\n", "--"};
    for (const std::string &bad : pair().illegal)
        tokens.push_back(bad);
    for (int seed = 0; seed < 300; ++seed) {
        std::mt19937 rng(static_cast<uint32_t>(seed));
        std::string original;
        const int count = std::uniform_int_distribution<int>(1, 20)(rng);
        for (int i = 0; i < count; ++i)
            original += pick(tokens, rng);

        // The first conversion has to succeed in full, because its output is the input of the
        // second. The two use separate random cuts and different room limits, 5 and 3.
        const StreamResult hex =
            run_split(setup(ILLEGAL_TO_HEX), original, random_cuts(original.size(), rng), rng, 5);
        ASSERT_EQ(hex.err, 0) << escaped(original);
        ASSERT_EQ(hex.consumed, original.size());
        const StreamResult back =
            run_split(setup(ILLEGAL_FROM_HEX), hex.out, random_cuts(hex.out.size(), rng), rng, 3);
        // The consumed count is measured against the hex text and not the original: one illegal
        // byte became six characters, so the two lengths differ.
        ASSERT_EQ(back, (StreamResult{original, static_cast<uint32_t>(hex.out.size()), 0}))
            << "seed " << seed << ", original " << escaped(original) << ", hex "
            << escaped(hex.out);
    }
}

} // namespace
