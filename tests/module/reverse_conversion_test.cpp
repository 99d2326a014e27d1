// The UTF-8 to CP949 module through its entry points: every character that CP949 has against the
// forward table, every other value of the BMP as a non-identical character under each policy,
// and the counts and one-shot conversion of the reverse direction.
#include "generic_iconv/generic_iconv.h"
#include "tests/module/pair_modules.h"

#include <cerrno>
#include <iterator>
#include <random>
#include <set>

namespace {

using ReverseModule = PairModules;

constexpr uint32_t FORWARD_PAIRS = 17046;

// CP949 code and UCS-4 value of every character the two modules share beyond ASCII: the pairs of
// the forward module's table and the 188 user-defined codes.
std::vector<std::pair<uint32_t, uint32_t>> two_byte_characters(const IcvModule &forward) {
    const auto *table = static_cast<const uint32_t(*)[2]>(forward.data("uhang_uni_tbl"));
    EXPECT_NE(table, nullptr);
    std::vector<std::pair<uint32_t, uint32_t>> all;
    if (table == nullptr) return all;
    for (uint32_t i = 0; i < FORWARD_PAIRS; ++i)
        all.emplace_back(table[i][0], table[i][1]);
    for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
        all.emplace_back(0xC900 | trail, 0xF700 + trail - 0xA1);
        all.emplace_back(0xFE00 | trail, 0xF75E + trail - 0xA1);
    }
    return all;
}

// Every value with a CP949 counterpart: NUL, the rest of ASCII, and the two-byte characters.
std::set<uint32_t> values_with_a_code(const IcvModule &forward) {
    std::set<uint32_t> values;
    for (uint32_t u = 0; u < 0x80; ++u)
        values.insert(u);
    for (const auto &[code, value] : two_byte_characters(forward))
        values.insert(value);
    return values;
}

std::vector<unsigned char> text(const std::string &s) {
    return {s.begin(), s.end()};
}

// A Hangul L at the end of the input waits for its vowel, which the next call may bring; the
// flush writes it as what it is alone.
void wait_for_the_flush(const IcvModule &m, void *cd, uint32_t u, ModuleCall &r) {
    if (u < 0x1100 || u > 0x1112) return;
    EXPECT_EQ(r.ret, 0u) << std::hex << "U+" << u;
    EXPECT_TRUE(r.out.empty()) << std::hex << "U+" << u;
    int err = 0;
    r.out = flush(m, cd, 64, &r.ret, &err);
}

} // namespace

// Each code goes forward to UTF-8, which must be its tabled value, and back to the same code.
TEST_F(ReverseModule, EveryCharacterOfCp949ComesBackThroughTheForwardTable) {
    const auto characters = two_byte_characters(forward_);
    ASSERT_EQ(characters.size(), FORWARD_PAIRS + 188);
    Open fwd(forward_, 0), rev(reverse_, 0);
    std::vector<unsigned char> all_utf8, all_cp949;
    for (const auto &[code, value] : characters) {
        const std::vector<unsigned char> cp949 = cp949_bytes(code);
        const ModuleCall f = convert_once(forward_, fwd.cd(), cp949, 8);
        ASSERT_EQ(f.ret, 0u) << std::hex << code;
        ASSERT_EQ(f.out, utf8_of(value)) << std::hex << code;
        const ModuleCall r = convert_once(reverse_, rev.cd(), f.out, 8);
        ASSERT_EQ(r.ret, 0u) << std::hex << "U+" << value;
        ASSERT_EQ(r.in_left, 0u) << std::hex << "U+" << value;
        ASSERT_EQ(r.out, cp949) << std::hex << "U+" << value;
        all_utf8.insert(all_utf8.end(), f.out.begin(), f.out.end());
        all_cp949.insert(all_cp949.end(), cp949.begin(), cp949.end());
    }
    for (uint32_t u = 0; u < 0x80; ++u) {
        const ModuleCall r = convert_once(reverse_, rev.cd(), {static_cast<unsigned char>(u)}, 1);
        ASSERT_EQ(r.ret, 0u) << u;
        ASSERT_EQ(r.out, std::vector<unsigned char>{static_cast<unsigned char>(u)}) << u;
    }
    // All of them in one call, as a large file gives them.
    const ModuleCall whole =
        convert_once(reverse_, rev.cd(), all_utf8, static_cast<uint32_t>(all_cp949.size()));
    EXPECT_EQ(whole.ret, 0u);
    EXPECT_EQ(whole.in_left, 0u);
    EXPECT_TRUE(whole.out == all_cp949);
}

// Every scalar value of the BMP without a code, alone in a call, under each policy: one
// non-identical character each, written as the policy says.
TEST_F(ReverseModule, EveryOtherValueOfTheBmpIsNonIdenticalUnderEachPolicy) {
    // The module built here finds the project's own library beside it: these copies load the
    // tests' library, and none.
    IcvModule translit, no_library;
    for (auto [module, path] : {std::pair{&translit, ICV_REVERSE_TRANSLIT_MODULE_PATH},
                                std::pair{&no_library, ICV_REVERSE_MISSING_MODULE_PATH}}) {
        const std::string err = module->load(path);
        ASSERT_TRUE(err.empty()) << err;
    }
    const std::set<uint32_t> mapped = values_with_a_code(forward_);
    auto transliterated = [](uint32_t u) -> std::vector<unsigned char> {
        if (u == 0x2603) return {};                   // an empty transliteration
        if (u == 0x20AC) return text("EUR");          // several units
        if (u >= 0xA0 && u <= 0xFF) return text("?"); // itself, a unit that CP949 lacks
        char buf[8];
        std::snprintf(buf, sizeof buf, "U+%04X", u);
        return text(buf);
    };
    struct Policy {
        const char *name;
        const IcvModule &module;
        uint32_t flags;
    };
    const Policy policies[] = {
        {"default", reverse_, 0},
        {"translit without a library", no_library, NON_ID_TRANSLIT},
        {"drop", reverse_, NON_ID_DROP},
        {"drop over hex", reverse_, NON_ID_DROP | NON_ID_TO_HEX},
        {"hex", reverse_, NON_ID_TO_HEX},
        {"hex over translit", translit, NON_ID_TO_HEX | NON_ID_TRANSLIT},
        {"translit", translit, NON_ID_TRANSLIT},
        // The illegal-input policies do not touch non-identical characters.
        {"illegal policies", reverse_, ILLEGAL_DROP | INVALID_REPLACE | ILLEGAL_TO_HEX},
    };
    for (const Policy &p : policies) {
        SCOPED_TRACE(p.name);
        Open conv(p.module, p.flags);
        const bool drop = p.flags & NON_ID_DROP;
        const bool to_hex = !drop && (p.flags & NON_ID_TO_HEX);
        const bool translit_on =
            !drop && !to_hex && (p.flags & NON_ID_TRANSLIT) && &p.module == &translit;
        uint32_t checked = 0;
        for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
            if ((u >= 0xD800 && u <= 0xDFFF) || mapped.count(u) != 0) continue;
            ++checked;
            const std::vector<unsigned char> in = utf8_of(u);
            const std::vector<unsigned char> want = drop          ? std::vector<unsigned char>{}
                                                    : to_hex      ? hex_form("NI--", in)
                                                    : translit_on ? transliterated(u)
                                                                  : text("?");
            ModuleCall r = convert_once(p.module, conv.cd(), in, 64);
            wait_for_the_flush(p.module, conv.cd(), u, r);
            ASSERT_EQ(r.ret, 1u) << std::hex << "U+" << u;
            ASSERT_EQ(r.in_left, 0u) << std::hex << "U+" << u;
            ASSERT_EQ(r.out, want) << std::hex << "U+" << u;
        }
        EXPECT_EQ(checked, 0x10000u - 0x800u - mapped.size());
    }
    translit.unload();
    no_library.unload();
}

// What the reader decodes beyond the scalar values of the BMP (surrogates, values above U+FFFF,
// the five- and six-byte forms) has no code either: non-identical, with its own bytes in hex.
TEST_F(ReverseModule, DecodedValuesBeyondTheBmpAndSurrogatesAreNonIdentical) {
    Open plain(reverse_, 0), hex(reverse_, NON_ID_TO_HEX);
    for (uint32_t u : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x10000u, 0x1F600u, 0x10FFFFu, 0x110000u,
                       0x1FFFFFu, 0x200000u, 0x3FFFFFFu, 0x4000000u, 0x7FFFFFFFu}) {
        const std::vector<unsigned char> in = utf8_of(u);
        ModuleCall r = convert_once(reverse_, plain.cd(), in, 64);
        EXPECT_EQ(r.ret, 1u) << std::hex << u;
        EXPECT_EQ(r.out, text("?")) << std::hex << u;
        r = convert_once(reverse_, hex.cd(), in, 64);
        EXPECT_EQ(r.ret, 1u) << std::hex << u;
        EXPECT_EQ(r.out, hex_form("NI--", in)) << std::hex << u;
    }
}

TEST_F(ReverseModule, CountsNonIdenticalCharactersAmongOthers) {
    // a € 가 ® NUL 😀 b: three non-identical characters, whatever becomes of them.
    const std::vector<unsigned char> in =
        text("a\xE2\x82\xAC\xEA\xB0\x80\xC2\xAE" + std::string(1, '\0') +
             "\xF0\x9F\x98\x80"
             "b");
    const struct {
        uint32_t flags;
        std::string out;
    } cases[] = {
        {0, std::string("a?\xB0\xA1?") + '\0' + "?b"},
        {NON_ID_DROP, std::string("a\xB0\xA1") + '\0' + "b"},
        {NON_ID_TO_HEX, std::string("aNI--E2NI--82NI--AC\xB0\xA1NI--C2NI--AE") + '\0' +
                            "NI--F0NI--9FNI--98NI--80b"},
    };
    for (const auto &c : cases) {
        Open conv(reverse_, c.flags);
        const ModuleCall r = convert_once(reverse_, conv.cd(), in, 256);
        EXPECT_EQ(r.ret, 3u) << c.flags;
        EXPECT_EQ(r.out, text(c.out)) << c.flags;
        // The count is per call: a call without such characters returns 0.
        EXPECT_EQ(convert_once(reverse_, conv.cd(), text("\xEA\xB0\x80"), 8).ret, 0u);
    }
}

TEST_F(ReverseModule, OpenBindsUtf8AsSourceAndCp949AsTarget) {
    Open conv(reverse_, 0);
    const auto *st = static_cast<const iconv_state *>(conv.cd());
    EXPECT_EQ(st->from_enc, reverse_.data("utf8_desc"));
    EXPECT_EQ(st->to_enc, reverse_.data("cp949_desc"));
    EXPECT_NE(st->from_enc_udata, nullptr); // UTF-8's private data
    EXPECT_EQ(st->to_enc_udata, nullptr);
}

TEST_F(ReverseModule, OneShotConversion) {
    auto one_shot = [&](const std::string &in, uint32_t flags, uint32_t *ret, int *err) {
        std::string copy = in;
        char out[64];
        uint32_t in_len = static_cast<uint32_t>(copy.size());
        uint32_t out_len = sizeof out;
        errno = 0;
        *ret = reverse_.iconvstr(copy.data(), &in_len, out, &out_len, flags);
        *err = errno;
        return std::string(out, sizeof out - out_len);
    };
    uint32_t ret = 0;
    int err = 0;
    EXPECT_EQ(one_shot("\xEA\xB0\x80"
                       "a\xE2\x82\xAC",
                       0, &ret, &err),
              "\xB0\xA1"
              "a?");
    EXPECT_EQ(ret, 1u);
    // A NUL ends the string unless NULs are skipped; a truncated last character is replaced on
    // request.
    EXPECT_EQ(one_shot(std::string("a\0b", 3), 0, &ret, &err), "a");
    EXPECT_EQ(one_shot(std::string("a\0b", 3), NUL_IGNORE, &ret, &err), "ab");
    EXPECT_EQ(one_shot("ab\xE3\x81", INVALID_REPLACE, &ret, &err), "ab?");
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(one_shot("ab\xE3\x81", 0, &ret, &err), "ab");
    EXPECT_EQ(ret, ICV_FAILED);
    EXPECT_EQ(err, EINVAL);
}

// Large and small calls over text of every kind, with and without ILLEGAL_FROM_HEX, which keeps
// the loop's fast lane out: on text without an "I" to begin a hex form, both must give the same.
TEST_F(ReverseModule, FastLaneGivesWhatTheGeneralPathGives) {
    const auto characters = two_byte_characters(forward_);
    ASSERT_FALSE(characters.empty());
    std::mt19937 rng(1949);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    static const char *const broken[] = {"\x80", "\xC3",         "\xE3\x81",     "\xE0\x80\xAF",
                                         "\xFE", "\xF0\x9F\x98", "\xED\xA0\x80", "\xC3\xA9"};
    const uint32_t flag_sets[] = {0,           ILLEGAL_DROP, INVALID_REPLACE, ILLEGAL_TO_HEX,
                                  NON_ID_DROP, NON_ID_TO_HEX};
    for (int round = 0; round < 4; ++round) {
        std::vector<unsigned char> in;
        while (in.size() < 70000) {
            std::vector<unsigned char> piece;
            switch (pick(6)) {
            case 0:
            case 1:
                piece = {static_cast<unsigned char>(pick(0x80))};
                if (piece[0] == 'I') piece[0] = 'i';
                break;
            case 2:
            case 3:
                piece = utf8_of(characters[pick(static_cast<uint32_t>(characters.size()))].second);
                break;
            case 4:
                piece = utf8_of(0x80 + pick(0x780)); // two-byte forms, mapped or not
                break;
            default:
                piece = text(broken[pick(std::size(broken))]);
                break;
            }
            in.insert(in.end(), piece.begin(), piece.end());
        }
        if (round % 2) in.push_back(0xE3); // a sequence cut by the end of the input
        for (uint32_t flags : flag_sets) {
            for (uint32_t room : {1u << 20, 40000u, 4097u, 100u}) {
                SCOPED_TRACE(testing::Message()
                             << "round " << round << " flags " << flags << " room " << room);
                Open lane(reverse_, flags), general(reverse_, flags | ILLEGAL_FROM_HEX);
                const ModuleCall a = convert_once(reverse_, lane.cd(), in, room);
                const ModuleCall b = convert_once(reverse_, general.cd(), in, room);
                EXPECT_EQ(a.ret, b.ret);
                EXPECT_EQ(a.err, b.err);
                EXPECT_EQ(a.in_used, b.in_used);
                EXPECT_TRUE(a.out == b.out);
            }
        }
    }
}
