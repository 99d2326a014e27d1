// Illegal UTF-8 through the reverse module under each illegal-input policy, whole and split at
// every position across two calls: a broken sequence is illegal up to the byte that breaks it,
// which is converted as the character it begins; overlong forms are illegal byte by byte.
#include "tests/module/pair_modules.h"

#include <cerrno>

namespace {

using ReverseIllegalInput = PairModules;

std::vector<unsigned char> text(const std::string &s) {
    return {s.begin(), s.end()};
}

struct Outcome {
    int err = 0;
    size_t consumed = 0;
    uint32_t non_id = 0;
    std::vector<unsigned char> out;
};

// The first `split` bytes in one call, then the rest with whatever the first call left, then a
// flush; ample room throughout. An unfinished character at the end of the first call waits for
// the second, as a host feeds it.
Outcome convert_in_two(const IcvModule &m, uint32_t flags, const std::vector<unsigned char> &in,
                       size_t split) {
    Outcome o;
    Open conv(m, flags);
    for (size_t end : {split, in.size()}) {
        if (end <= o.consumed) continue;
        const std::vector<unsigned char> piece(in.begin() + static_cast<std::ptrdiff_t>(o.consumed),
                                               in.begin() + static_cast<std::ptrdiff_t>(end));
        const ModuleCall r = convert_once(m, conv.cd(), piece, 256);
        o.out.insert(o.out.end(), r.out.begin(), r.out.end());
        o.consumed += r.in_used;
        o.err = r.ret == ICV_FAILED ? r.err : 0;
        if (r.ret != ICV_FAILED) o.non_id += r.ret;
        if (o.err == EINVAL && end < in.size()) o.err = 0; // the rest comes with the next call
        if (o.err != 0) break;
    }
    uint32_t ret = 0;
    int err = 0;
    const std::vector<unsigned char> tail = flush(m, conv.cd(), 256, &ret, &err);
    o.out.insert(o.out.end(), tail.begin(), tail.end());
    EXPECT_EQ(ret, 0u);
    return o;
}

} // namespace

TEST_F(ReverseIllegalInput, UnderEachPolicySplitAtEveryPosition) {
    struct Case {
        const char *name;
        std::string in;
        size_t stop;         // where a conversion without a policy stops with EILSEQ
        std::string drop;    // ILLEGAL_DROP
        std::string replace; // INVALID_REPLACE
        std::string hex;     // ILLEGAL_TO_HEX
    };
    const Case cases[] = {
        {"newline after a truncated sequence", "a\xE3\x81\nb", 1, "a\nb", "a?\nb",
         "aIL--E3IL--81\nb"},
        {"quote after a lone lead", "\xC3\"x", 0, "\"x", "?\"x", "IL--C3\"x"},
        {"NUL after a lone lead", std::string("\xC3\0z", 3), 0, std::string("\0z", 2),
         std::string("?\0z", 3), std::string("IL--C3\0z", 8)},
        {"character after a truncated sequence", "\xF0\x9F\x98\xEA\xB0\x80", 0, "\xB0\xA1",
         "?\xB0\xA1", "IL--F0IL--9FIL--98\xB0\xA1"},
        {"a lead after a lead", "\xC3\xC2\xA1z", 0, "\xA2\xAEz", "?\xA2\xAEz", "IL--C3\xA2\xAEz"},
        {"stray continuation bytes", "x\x80\xBFy", 1, "xy", "x??y", "xIL--80IL--BFy"},
        {"bytes that never begin a character", "\xFE\xFF\xC0\xC1.", 0, ".", "????.",
         "IL--FEIL--FFIL--C0IL--C1."},
        {"overlong slash", "/\xE0\x80\xAF\xC0\xAF", 1, "/", "/?????",
         "/IL--E0IL--80IL--AFIL--C0IL--AF"},
        {"overlong NUL",
         "\xF0\x80\x80\x80"
         "a",
         0, "a", "????a", "IL--F0IL--80IL--80IL--80a"},
        {"overlong five- and six-byte forms", "\xF8\x87\xBF\xBF\xBF\xFC\x83", 0, "", "???????",
         "IL--F8IL--87IL--BFIL--BFIL--BFIL--FCIL--83"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> in = text(c.in);
        for (size_t split = 0; split <= in.size(); ++split) {
            SCOPED_TRACE("split at " + std::to_string(split));
            const Outcome stopped = convert_in_two(reverse_, 0, in, split);
            EXPECT_EQ(stopped.err, EILSEQ);
            EXPECT_EQ(stopped.consumed, c.stop);
            EXPECT_EQ(stopped.out, text(c.in.substr(0, c.stop)));
            const struct {
                uint32_t flags;
                const std::string &want;
            } policies[] = {
                {ILLEGAL_DROP, c.drop}, {INVALID_REPLACE, c.replace}, {ILLEGAL_TO_HEX, c.hex}};
            for (const auto &p : policies) {
                const Outcome o = convert_in_two(reverse_, p.flags, in, split);
                EXPECT_EQ(o.err, 0) << p.flags;
                EXPECT_EQ(o.consumed, in.size()) << p.flags;
                EXPECT_EQ(o.out, text(p.want)) << p.flags;
                EXPECT_EQ(o.non_id, 0u) << p.flags;
            }
        }
    }
}

// A surrogate, or a value above U+10FFFF, is a well-formed sequence whose value CP949 lacks:
// a non-identical character, whatever the illegal-input policy.
TEST_F(ReverseIllegalInput, SurrogatesAndLargeValuesAreNonIdenticalNotIllegal) {
    const std::vector<unsigned char> in = text("a\xED\xA0\x80"
                                               "b\xF4\x90\x80\x80"
                                               "c");
    for (uint32_t flags : {0u, ILLEGAL_DROP, INVALID_REPLACE, ILLEGAL_TO_HEX}) {
        const Outcome o = convert_in_two(reverse_, flags, in, in.size());
        EXPECT_EQ(o.err, 0) << flags;
        EXPECT_EQ(o.non_id, 2u) << flags;
        EXPECT_EQ(o.out, text("a?b?c")) << flags;
    }
}

// Input that ends inside a sequence is unfinished, not illegal, under every policy: the call
// fails with EINVAL and leaves the bytes for the next call.
TEST_F(ReverseIllegalInput, TruncatedLastCharacterWaitsForMoreInput) {
    for (const std::string tail : {"\xC3", "\xE3\x81", "\xF0\x9F\x98", "\xFD\xBF\xBF\xBF\xBF"}) {
        for (uint32_t flags : {0u, ILLEGAL_DROP, INVALID_REPLACE, ILLEGAL_TO_HEX}) {
            Open conv(reverse_, flags);
            const ModuleCall r = convert_once(reverse_, conv.cd(), text("ab" + tail), 64);
            EXPECT_EQ(r.ret, ICV_FAILED) << hex(text(tail));
            EXPECT_EQ(r.err, EINVAL) << hex(text(tail));
            EXPECT_EQ(r.in_left, tail.size()) << hex(text(tail));
            EXPECT_EQ(r.out, text("ab")) << hex(text(tail));
        }
    }
}
