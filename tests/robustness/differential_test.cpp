// The module against the C library's CP949 converter. Where both accept the input, the outputs
// are equal; where either rejects it, both reject it at the same byte, except for the differences
// that this module is meant to have, which are told apart one by one:
//   - 0xA2E6 and 0xA2E7 have no mapping here; the C library gives U+20AC and U+00AE;
//   - rows 0xC9 and 0xFE are user-defined characters here (U+F700..U+F7BB); the C library
//     rejects them;
//   - leads 0xC9 and 0xFE as the last byte: incomplete input here (EINVAL), illegal input there
//     (EILSEQ);
//   - a lead whose second byte, 0x80 or above, makes no character spans both bytes here (a
//     policy that skips it skips both), where the C library goes on at the second byte: after
//     such a rejection both restart behind the pair.
// Both take 0x80 and 0xFF, and a lead followed by a byte below 0x80 that makes no character, as
// one byte of illegal input and go on at the next byte.
// The C library also reports an unmapped pair of the KS X 1001 area only behind the pair; that
// counts as a rejection at the pair.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "generic_iconv/icv_module.h"
#include "tests/robustness/cp949_samples.h"

namespace {

struct Stop {
    int err = 0;
    size_t consumed = 0;
    std::string out;
};

Stop run_module(const std::string &in, uint32_t flags = 0) {
    Stop s;
    void *cd = _icv_open_attr(flags, nullptr);
    if (cd == ICV_BAD_HANDLE) {
        s.err = -1;
        return s;
    }
    std::vector<char> out(in.size() * 6 + 16);
    char *ip = const_cast<char *>(in.data());
    uint32_t il = static_cast<uint32_t>(in.size());
    char *op = out.data();
    uint32_t ol = static_cast<uint32_t>(out.size());
    if (_icv_iconv(cd, &ip, &il, &op, &ol) == ICV_FAILED) s.err = errno;
    if (_icv_iconv(cd, nullptr, nullptr, &op, &ol) == ICV_FAILED) s.err = -2;
    _icv_close(cd);
    s.consumed = in.size() - il;
    s.out.assign(out.data(), op);
    return s;
}

Stop run_peer(const std::string &in) {
    const icv_test::LibcResult r = icv_test::libc_iconv("UTF-8", "CP949", in);
    return {r.err, r.consumed, r.out};
}

std::string hex(const std::string &s, size_t from = 0, size_t count = 24) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (size_t i = from; i < s.size() && i < from + count; ++i) {
        h += digits[static_cast<unsigned char>(s[i]) >> 4];
        h += digits[s[i] & 0xF];
        h += ' ';
    }
    return h.empty() ? "(end)" : h;
}

std::string utf8_of(uint32_t u) {
    std::string s;
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
    return s;
}

bool in_range(unsigned char b, unsigned lo, unsigned hi) {
    return b >= lo && b <= hi;
}

// Compares the two converters over one input and counts the differences it meets by kind.
class Differential {
  public:
    std::map<std::string, size_t> counts;

    // Returns an empty string when every difference is one of the expected kinds.
    std::string compare(const std::string &input) {
        size_t pos = 0;
        while (pos < input.size()) {
            const std::string rest = input.substr(pos);
            const Stop m = run_module(rest), p = run_peer(rest);
            if (m.err < 0) return "module open or flush failed";
            if (m.err == 0 && p.err == 0) return same_output(rest, m, p, pos);
            size_t ms = m.err ? m.consumed : std::string::npos;
            size_t ps = p.err ? p.consumed : std::string::npos;
            // Behind the pair, with nothing written for it.
            if (p.err == EILSEQ && m.err == EILSEQ && ps == ms + 2 && p.out == m.out &&
                in_range(rest[ms], 0xA1, 0xFE) && in_range(rest[ms + 1], 0xA1, 0xFE)) {
                ps = ms;
                ++counts["C library reports an unmapped KS X 1001 pair behind it"];
            }
            const size_t q = std::min(ms, ps);
            if (q > 0) {
                const std::string head = rest.substr(0, q);
                const Stop mh = run_module(head), ph = run_peer(head);
                if (mh.err || ph.err)
                    return at(input, pos, "the text before the stop does not convert alone");
                std::string f = same_output(head, mh, ph, pos);
                if (!f.empty()) return f;
            }
            size_t skip = 0;
            std::string f = explain(rest, q, m, ms, p, ps, skip);
            if (!f.empty())
                return at(input, pos + q,
                          f + " (module: errno " + std::to_string(m.err) + " at +" +
                              std::to_string(ms) + "; C library: errno " + std::to_string(p.err) +
                              " at +" + std::to_string(ps) + ")");
            if (skip == 0) return {};
            pos += q + skip;
        }
        return {};
    }

  private:
    static std::string at(const std::string &input, size_t pos, const std::string &what) {
        return what + " at offset " + std::to_string(pos) + ": " + hex(input, pos);
    }

    // Both converted `seg` whole; find the first character they disagree on, if any.
    std::string same_output(const std::string &seg, const Stop &m, const Stop &p, size_t pos) {
        if (m.out == p.out) return {};
        for (size_t i = 0; i < seg.size();) {
            const size_t len = static_cast<unsigned char>(seg[i]) >= 0x80 ? 2 : 1;
            const std::string ch = seg.substr(i, len);
            const Stop mc = run_module(ch), pc = run_peer(ch);
            if (mc.out != pc.out)
                return at(seg, i,
                          "outputs differ (global offset " + std::to_string(pos + i) +
                              "): module " + hex(mc.out) + ", C library " + hex(pc.out));
            i += len;
        }
        return "outputs differ, but no single character does";
    }

    // Accounts for the first stop, at `q`, of either converter; `skip` becomes the number of
    // bytes to restart behind, 0 to end the comparison.
    std::string explain(const std::string &rest, size_t q, const Stop &m, size_t ms, const Stop &p,
                        size_t ps, size_t &skip) {
        const unsigned char b0 = static_cast<unsigned char>(rest[q]);
        const bool last = q + 1 == rest.size();
        const unsigned char b1 = last ? 0 : static_cast<unsigned char>(rest[q + 1]);
        if (!last && b0 == 0xA2 && (b1 == 0xE6 || b1 == 0xE7)) {
            if (ms != q || m.err != EILSEQ) return "0xA2E6/0xA2E7 not rejected by the module";
            const Stop pc = run_peer(rest.substr(q, 2));
            if (ps == q || pc.err || pc.out != (b1 == 0xE6 ? "\xE2\x82\xAC" : "\xC2\xAE"))
                return "the C library no longer maps 0xA2E6/0xA2E7";
            ++counts["0xA2E6/0xA2E7 unmapped"];
            skip = 2;
            return {};
        }
        if (!last && (b0 == 0xC9 || b0 == 0xFE) && in_range(b1, 0xA1, 0xFE)) {
            const Stop mc = run_module(rest.substr(q, 2));
            const uint32_t u = 0xF700 + b1 - (b0 == 0xC9 ? 0xA1 : 0x43);
            if (ms == q || mc.err || mc.out != utf8_of(u))
                return "user-defined character not mapped to U+F700..U+F7BB";
            if (ps != q || p.err != EILSEQ) return "the C library accepts a user-defined character";
            ++counts["user-defined rows 0xC9/0xFE"];
            skip = 2;
            return {};
        }
        if (last && (b0 == 0xC9 || b0 == 0xFE)) {
            if (ms != q || m.err != EINVAL || ps != q || p.err != EILSEQ)
                return "lone lead 0xC9/0xFE at the end";
            ++counts["lone lead 0xC9/0xFE at the end"];
            return {};
        }
        if (ms != q || ps != q || m.err != p.err)
            return "the converters stop at different places or for different reasons";
        if (m.err == EINVAL) {
            ++counts["both: incomplete character at the end"];
            return {};
        }
        if (b0 < 0x80) return "rejection of a one-byte character";
        if (b0 == 0x80 || b0 == 0xFF || last || b1 < 0x80) {
            // One byte of illegal input: dropping it leaves the rest exactly as it was alone.
            const Stop drop = run_module(rest.substr(q), ILLEGAL_DROP);
            const Stop after = run_module(rest.substr(q + 1), ILLEGAL_DROP);
            if (drop.err != after.err || drop.out != after.out ||
                drop.consumed != after.consumed + 1)
                return "the module's illegal input is not the one byte";
            ++counts["both reject: one byte"];
            skip = 1;
            return {};
        }
        const Stop drop = run_module(rest.substr(q, 2), ILLEGAL_DROP);
        if (drop.err || drop.consumed != 2 || !drop.out.empty())
            return "the module's illegal pair does not span two bytes";
        ++counts["both reject: pair with a second byte from 0x80, two-byte span"];
        skip = 2;
        return {};
    }
};

bool peer_available() {
    return icv_test::libc_iconv("UTF-8", "CP949", "A").available;
}

void print_counts(const Differential &d) {
    for (const auto &[kind, n] : d.counts)
        std::printf("  %-56s %zu\n", kind.c_str(), n);
}

} // namespace

// Each difference on its own, with both converters' outcomes pinned down.
TEST(Differential, ExpectedDifferencesOneByOne) {
    if (!peer_available()) GTEST_SKIP() << "the C library has no CP949 converter";
    struct Case {
        const char *input;
        const char *kind;
    };
    const Case cases[] = {
        {"A\xA2\xE6"
         "B",
         "0xA2E6/0xA2E7 unmapped"},
        {"\xA2\xE7", "0xA2E6/0xA2E7 unmapped"},
        {"A\xC9\xA1", "user-defined rows 0xC9/0xFE"},
        {"\xFE\xFE"
         "B",
         "user-defined rows 0xC9/0xFE"},
        {"A\xC9", "lone lead 0xC9/0xFE at the end"},
        {"\xFE", "lone lead 0xC9/0xFE at the end"},
        {"A\x80", "both reject: one byte"},
        {"\xFF", "both reject: one byte"},
        {"x\x80\xB0\xA1y", "both reject: one byte"},
        {"\x80\x41"
         "B",
         "both reject: one byte"},
        {"\xFF\xA1\xA1", "both reject: one byte"},
        {"ab\x81\ncd\n", "both reject: one byte"},
        {"\x81\"q", "both reject: one byte"},
        {"\xC7\x41", "both reject: one byte"},
        {"\xC6\x5A", "both reject: one byte"},
        {"\xC9\x41", "both reject: one byte"},
        {"\x81\xFF", "both reject: pair with a second byte from 0x80, two-byte span"},
        {"\xC7\xA0", "both reject: pair with a second byte from 0x80, two-byte span"},
        {"\xA2\xE8", "C library reports an unmapped KS X 1001 pair behind it"},
        {"A\xB0", "both: incomplete character at the end"},
    };
    for (const Case &c : cases) {
        Differential d;
        EXPECT_EQ(d.compare(c.input), "") << hex(c.input);
        EXPECT_EQ(d.counts[c.kind], 1u) << hex(c.input);
    }
}

TEST(Differential, RandomStringsBiasedTowardsValidCp949) {
    if (!peer_available()) GTEST_SKIP() << "the C library has no CP949 converter";
    Differential d;
    size_t failures = 0;
    for (unsigned seed = 1; seed <= 4000 && failures < 10; ++seed) {
        std::mt19937 rng(seed);
        const std::string input = random_cp949(rng, seed % 10 == 0 ? 400 : 40);
        const std::string f = d.compare(input);
        if (!f.empty()) {
            ADD_FAILURE() << "seed " << seed << ": " << f;
            ++failures;
        }
    }
    print_counts(d);
}

TEST(Differential, KoreanMessages) {
    if (!peer_available()) GTEST_SKIP() << "the C library has no CP949 converter";
    const std::string utf8 = icv_test::korean_text_utf8(1 << 20);
    const std::string cp949 = to_cp949_by_peer(utf8);
    ASSERT_GT(cp949.size(), 1000u);
    Differential d;
    EXPECT_EQ(d.compare(cp949), "");
    print_counts(d);

    // Every line that the module accepts comes back as the original text.
    size_t lines = 0, rejected = 0;
    std::istringstream in(utf8);
    for (std::string line; std::getline(in, line);) {
        const icv_test::LibcResult enc = icv_test::libc_iconv("CP949", "UTF-8", line);
        if (enc.err) continue;
        const Stop m = run_module(enc.out);
        if (m.err == EILSEQ) { // 0xA2E6 or 0xA2E7, as the comparison above has checked
            ++rejected;
            continue;
        }
        EXPECT_EQ(m.out, line);
        ++lines;
    }
    std::printf("  %zu bytes of CP949 text; %zu lines round-tripped, %zu rejected\n", cp949.size(),
                lines, rejected);
    EXPECT_GT(lines, 100u);
}
