// Decomposed Hangul (conjoining jamo, as macOS writes it) into CP949: an L V or L V T becomes its
// syllable, converted and not counted; jamo that form no syllable are non-identical characters
// as before. Every split of the input between calls gives what the whole input gives.
#include "generic_iconv/generic_iconv.h"
#include "tests/module/pair_modules.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

class DecomposedHangul : public PairModules {};

constexpr uint32_t L0 = 0x1100, V0 = 0x1161, T0 = 0x11A7, S0 = 0xAC00;

// The syllable's jamo by Unicode's arithmetic: L, V, and T when it has one.
std::vector<uint32_t> jamo_of(uint32_t s) {
    const uint32_t i = s - S0;
    std::vector<uint32_t> j = {L0 + i / (21 * 28), V0 + i % (21 * 28) / 28};
    if (i % 28 != 0) j.push_back(T0 + i % 28);
    return j;
}

std::vector<unsigned char> utf8(const std::vector<uint32_t> &values) {
    std::vector<unsigned char> b;
    for (uint32_t v : values) {
        const std::vector<unsigned char> one = utf8_of(v);
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

struct Outcome {
    std::vector<unsigned char> out;
    uint32_t non_id = 0; // the counts of the calls and of the flush
    int err = 0;
    bool operator==(const Outcome &o) const = default;
};

// Converts in two calls cut at `cut` (whatever the first leaves unconsumed goes first into the
// second, as a host carries an unfinished character), then flushes.
Outcome convert_cut(const IcvModule &m, uint32_t flags, const std::vector<unsigned char> &in,
                    size_t cut) {
    Open conv(m, flags);
    Outcome o;
    std::vector<unsigned char> carry;
    for (const auto &[from, to] : {std::pair{size_t{0}, cut}, std::pair{cut, in.size()}}) {
        std::vector<unsigned char> piece = carry;
        piece.insert(piece.end(), in.begin() + static_cast<ptrdiff_t>(from),
                     in.begin() + static_cast<ptrdiff_t>(to));
        if (piece.empty()) continue;
        const ModuleCall r = convert_once(m, conv.cd(), piece, 4096);
        o.out.insert(o.out.end(), r.out.begin(), r.out.end());
        carry.assign(piece.end() - r.in_left, piece.end());
        if (r.ret == ICV_FAILED && r.err != EINVAL) {
            o.err = r.err;
            return o;
        }
        if (r.ret != ICV_FAILED) o.non_id += r.ret;
    }
    if (!carry.empty()) o.err = EINVAL;
    uint32_t ret = 0;
    int err = 0;
    const std::vector<unsigned char> tail = flush(m, conv.cd(), 4096, &ret, &err);
    o.out.insert(o.out.end(), tail.begin(), tail.end());
    o.non_id += ret;
    return o;
}

Outcome convert_whole(const IcvModule &m, uint32_t flags, const std::vector<unsigned char> &in) {
    return convert_cut(m, flags, in, in.size());
}

std::vector<unsigned char> cp949_of(const IcvModule &m, const std::vector<uint32_t> &nfc) {
    return convert_whole(m, 0, utf8(nfc)).out;
}

} // namespace

// Every syllable, decomposed, converts to the syllable's own code: alone (an L V waits for a T
// until the flush) and all of them in one call.
TEST_F(DecomposedHangul, EverySyllableComesBackFromItsJamo) {
    std::vector<unsigned char> all_nfd, all_cp949;
    for (uint32_t s = S0; s < S0 + 11172; ++s) {
        const std::vector<unsigned char> want = cp949_of(reverse_, {s});
        ASSERT_EQ(want.size(), 2u) << std::hex << "U+" << s;
        const std::vector<unsigned char> nfd = utf8(jamo_of(s));
        const Outcome o = convert_whole(reverse_, 0, nfd);
        ASSERT_EQ(o.out, want) << std::hex << "U+" << s;
        ASSERT_EQ(o.non_id, 0u) << std::hex << "U+" << s;
        all_nfd.insert(all_nfd.end(), nfd.begin(), nfd.end());
        all_cp949.insert(all_cp949.end(), want.begin(), want.end());
    }
    Open conv(reverse_, 0);
    const ModuleCall r = convert_once(reverse_, conv.cd(), all_nfd, 2 * 11172);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.in_left, 0u);
    EXPECT_TRUE(r.out == all_cp949);
}

// Sequences that compose, that compose in part, and jamo that form no syllable, under each
// non-identical policy, in one call and split at every byte.
TEST_F(DecomposedHangul, BrokenSequencesLeaveTheirJamoNonIdenticalAtEverySplit) {
    IcvModule translit;
    ASSERT_TRUE(translit.load(ICV_REVERSE_TRANSLIT_MODULE_PATH).empty());
    const uint32_t L = L0, L2 = L0 + 1, V = V0, T = T0 + 1, GA = S0, GAK = S0 + 1;
    // A unit of the expected output: a syllable (written as its code) or a lone jamo (its policy).
    struct Unit {
        uint32_t value;
        bool lone;
    };
    struct Case {
        const char *what;
        std::vector<uint32_t> in;
        std::vector<Unit> want;
    };
    const Case cases[] = {
        {"L V", {L, V}, {{GA, false}}},
        {"L V T", {L, V, T}, {{GAK, false}}},
        {"L V T L V", {L, V, T, L2, V}, {{GAK, false}, {S0 + 21 * 28, false}}},
        {"L V and a letter", {L, V, 'a'}, {{GA, false}, {'a', false}}},
        {"L L V", {L, L, V}, {{L, true}, {GA, false}}},
        {"L alone at the end", {'a', L}, {{'a', false}, {L, true}}},
        {"V alone", {V}, {{V, true}}},
        {"T alone", {T}, {{T, true}}},
        {"V after a syllable", {GA, V}, {{GA, false}, {V, true}}},
        {"T after a syllable", {GA, T}, {{GA, false}, {T, true}}},
        {"T after L V T", {L, V, T, T}, {{GAK, false}, {T, true}}},
        {"L V followed by a syllable", {L, V, GAK}, {{GA, false}, {GAK, false}}},
        {"L followed by a syllable", {L, GA}, {{L, true}, {GA, false}}},
        {"L and a letter", {L, 'a'}, {{L, true}, {'a', false}}},
        {"an archaic L", {0x1113, V}, {{0x1113, true}, {V, true}}},
        {"an archaic V", {L, 0x1176}, {{L, true}, {0x1176, true}}},
        {"an archaic T", {L, V, 0x11C3}, {{GA, false}, {0x11C3, true}}},
        {"the filler U+11A7 is no T", {L, V, 0x11A7}, {{GA, false}, {0x11A7, true}}},
    };
    struct Policy {
        const char *name;
        const IcvModule &module;
        uint32_t flags;
    };
    const Policy policies[] = {
        {"replace", reverse_, 0},
        {"drop", reverse_, NON_ID_DROP},
        {"hex", reverse_, NON_ID_TO_HEX},
        {"translit", translit, NON_ID_TRANSLIT},
        // A from-hex flag keeps the conversion off the fast lane.
        {"hex, off the lane", reverse_, NON_ID_TO_HEX | ILLEGAL_FROM_HEX},
    };
    for (const Policy &p : policies) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << p.name << ": " << c.what);
            Outcome want;
            for (const Unit &u : c.want) {
                std::vector<unsigned char> b;
                if (!u.lone) {
                    b = cp949_of(reverse_, {u.value});
                } else if (p.flags & NON_ID_DROP) {
                } else if (p.flags & NON_ID_TO_HEX) {
                    b = hex_form("NI--", utf8_of(u.value));
                } else if (p.flags & NON_ID_TRANSLIT) {
                    char buf[8]; // the tests' library
                    std::snprintf(buf, sizeof buf, "U+%04X", u.value);
                    b.assign(buf, buf + 6);
                } else {
                    b = {'?'};
                }
                want.out.insert(want.out.end(), b.begin(), b.end());
                want.non_id += u.lone ? 1 : 0;
            }
            const std::vector<unsigned char> in = utf8(c.in);
            ASSERT_EQ(convert_whole(p.module, p.flags, in), want);
            // A call that ends inside a character fails with EINVAL and reports no count.
            for (size_t cut = 0; cut < in.size(); ++cut)
                ASSERT_EQ(hex(convert_cut(p.module, p.flags, in, cut).out), hex(want.out))
                    << "cut at " << cut;
        }
    }
    translit.unload();
}

// Output room that runs short inside a sequence, or right at a held code, loses nothing.
TEST_F(DecomposedHangul, ShortRoomTakesTheSequenceWhole) {
    const std::vector<unsigned char> in = utf8({'a', L0, V0, T0 + 1, L0, 'b'});
    const std::vector<unsigned char> want = convert_whole(reverse_, 0, in).out;
    ASSERT_EQ(want, bytes("a\xB0\xA2?b"));
    for (uint32_t room = 2; room <= 3; ++room) {
        SCOPED_TRACE(room);
        Open conv(reverse_, 0);
        std::vector<unsigned char> got, rest = in;
        for (int calls = 0; !rest.empty() && calls < 20; ++calls) {
            const ModuleCall r = convert_once(reverse_, conv.cd(), rest, room);
            got.insert(got.end(), r.out.begin(), r.out.end());
            rest.assign(rest.end() - r.in_left, rest.end());
        }
        EXPECT_TRUE(rest.empty());
        uint32_t ret = 0;
        int err = 0;
        const std::vector<unsigned char> tail = flush(reverse_, conv.cd(), room, &ret, &err);
        got.insert(got.end(), tail.begin(), tail.end());
        EXPECT_EQ(got, want);
    }
}

// A held L goes out at a flush only with room for it, and a flush without room keeps it.
TEST_F(DecomposedHangul, AFlushWritesTheHeldCodeInItsHexForm) {
    Open conv(reverse_, NON_ID_TO_HEX);
    const ModuleCall r = convert_once(reverse_, conv.cd(), utf8_of(L0), 64);
    ASSERT_EQ(r.ret, 0u);
    ASSERT_TRUE(r.out.empty());
    uint32_t ret = 0;
    int err = 0;
    EXPECT_TRUE(flush(reverse_, conv.cd(), 17, &ret, &err).empty());
    EXPECT_EQ(err, E2BIG);
    EXPECT_EQ(flush(reverse_, conv.cd(), 18, &ret, &err), bytes("NI--E1NI--84NI--80"));
    EXPECT_EQ(ret, 1u);
    // Nothing of it is left behind: the next character converts as in a fresh conversion.
    const ModuleCall next = convert_once(reverse_, conv.cd(), bytes("\xFF"), 64);
    EXPECT_EQ(next.err, EILSEQ);
}
