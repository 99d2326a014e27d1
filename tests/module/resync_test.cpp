// How much input a stray or broken byte takes with it, under each illegal-input policy, with the
// input split at every position across calls and with little or ample room: a byte below 0x80
// after a lead that makes no character is read again as a character of its own.
#include "tests/module/module_fixture.h"

#include <cerrno>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

const std::string HANGUL = "\xEA\xB0\x80"; // U+AC00, from B0 A1
const std::string LAST = "\xED\x9E\xA3";   // U+D7A3, from C6 52
const std::string FFFD = "\xEF\xBF\xBD";

struct ResyncCase {
    const char *name;
    std::string in;
    size_t stop;       // where a call without a policy stops with EILSEQ; npos: it does not
    std::string plain; // the output up to there
    std::string drop, replace, hex;
    size_t tail = 0; // bytes of an unfinished character left at the end (EINVAL)
};

const size_t NONE = std::string::npos;

const ResyncCase CASES[] = {
    {"0x80 before Hangul", "x\x80\xB0\xA1y", 1, "x", "x" + HANGUL + "y", "x" + FFFD + HANGUL + "y",
     "xIL--80" + HANGUL + "y"},
    {"stray lead before a newline", "ab\x81\ncd\n", 2, "ab", "ab\ncd\n", "ab" + FFFD + "\ncd\n",
     "abIL--81\ncd\n"},
    {"stray lead before a quote", "\x81\"q\"", 0, "", "\"q\"", FFFD + "\"q\"", "IL--81\"q\""},
    {"stray lead before a NUL", "\x81\0z"s, 0, "", "\0z"s, FFFD + "\0z"s, "IL--81\0z"s},
    {"lead without letters before a space", "\xC7 z", 0, "", " z", FFFD + " z", "IL--C7 z"},
    {"letter after the last syllable of 0xC6", "\xC6\x5A\xC6\x52", 0, "", "Z" + LAST,
     FFFD + "Z" + LAST, "IL--C6Z" + LAST},
    {"letter after a user-defined row", "\xC9\x41", 0, "", "A", FFFD + "A", "IL--C9A"},
    {"letter after 0x80", "\x80\x41", 0, "", "A", FFFD + "A", "IL--80A"},
    {"0xFF before Hangul", "\xFF\xB0\xA1", 0, "", HANGUL, FFFD + HANGUL, "IL--FF" + HANGUL},
    {"0x80 at the end", "x\x80", 1, "x", "x", "x" + FFFD, "xIL--80"},
    {"0xFF at the end", "x\xFF", 1, "x", "x", "x" + FFFD, "xIL--FF"},
    {"two stray bytes", "\x80\xFF", 0, "", "", FFFD + FFFD, "IL--80IL--FF"},
    // A second byte of 0x80 or above stays with the lead, mapped or not.
    {"pair without a mapping", "x\xA2\xE6\xB0\xA1y", 1, "x", "x" + HANGUL + "y",
     "x" + FFFD + HANGUL + "y", "xIL--A2IL--E6" + HANGUL + "y"},
    {"second byte never valid", "x\x81\xFFy", 1, "x", "xy", "x" + FFFD + "y", "xIL--81IL--FFy"},
    {"second byte outside the lead's class", "\xC7\xA0z", 0, "", "z", FFFD + "z", "IL--C7IL--A0z"},
    {"0x80 as a second byte", "\x81\x80z", 0, "", "z", FFFD + "z", "IL--81IL--80z"},
    // A real lead at the end is an unfinished character, under every policy.
    {"lead at the end", "x\x81", NONE, "x", "x", "x", "x", 1},
    {"0x80 then a lead at the end", "\x80\xB0", 0, "", "", FFFD, "IL--80", 1},
};

struct Outcome {
    std::string out;
    size_t consumed;
    int err; // 0: all input converted and flushed
    bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
    return os << "{" << testing::PrintToString(o.out) << ", " << o.consumed << ", " << o.err << "}";
}

// The input handed over in two pieces, the second once the first is used up or ends inside a
// character; each call gets `room` bytes (twice as many after a call that could write nothing),
// drained after it; a flush ends the conversion.
Outcome stream(const IcvModule &m, void *cd, const std::string &in, size_t cut, uint32_t room) {
    Outcome o{"", 0, 0};
    std::string pending = in.substr(0, cut);
    bool second_given = false;
    std::vector<char> out(room);
    for (int guard = 0; guard < 10000; ++guard) {
        if (pending.empty() || o.err == EINVAL) {
            if (second_given) break;
            pending += in.substr(cut);
            second_given = true;
            if (pending.empty()) break;
        }
        char *ip = pending.data();
        uint32_t il = static_cast<uint32_t>(pending.size());
        char *op = out.data();
        uint32_t ol = static_cast<uint32_t>(out.size());
        errno = 0;
        const uint32_t r = m.iconv(cd, &ip, &il, &op, &ol);
        o.err = r == ICV_FAILED ? errno : 0;
        o.out.append(out.data(), op);
        const size_t used = pending.size() - il;
        o.consumed += used;
        pending.erase(0, used);
        if (o.err == E2BIG && used == 0 && op == out.data()) out.resize(out.size() * 2);
        if (o.err == EINVAL && second_given) return o;
        if (o.err != 0 && o.err != E2BIG && o.err != EINVAL) return o;
    }
    o.err = 0;
    for (int tries = 0; tries < 8; ++tries) {
        char *op = out.data();
        uint32_t ol = static_cast<uint32_t>(out.size());
        const uint32_t r = m.iconv(cd, nullptr, nullptr, &op, &ol);
        o.out.append(out.data(), op);
        if (r == 0) break;
        out.resize(out.size() * 2);
    }
    return o;
}

Outcome expected(const ResyncCase &k, uint32_t policy) {
    if (policy == 0) {
        if (k.stop != NONE) return {k.plain, k.stop, EILSEQ};
        return {k.plain, k.in.size() - k.tail, k.tail ? EINVAL : 0};
    }
    const std::string &out = policy == ILLEGAL_DROP      ? k.drop
                             : policy == INVALID_REPLACE ? k.replace
                                                         : k.hex;
    return {out, k.in.size() - k.tail, k.tail ? EINVAL : 0};
}

using Resync = ModuleTest;

TEST_F(Resync, EveryPolicyEverySplitEveryRoom) {
    for (const ResyncCase &k : CASES) {
        for (uint32_t policy : {0u, ILLEGAL_DROP, INVALID_REPLACE, ILLEGAL_TO_HEX}) {
            const Outcome want = expected(k, policy);
            for (size_t cut = 0; cut <= k.in.size(); ++cut) {
                for (uint32_t room : {1u, 2u, 3u, 5u, 64u}) {
                    void *cd = mod_.open_attr(policy, nullptr);
                    ASSERT_NE(cd, ICV_BAD_HANDLE);
                    const Outcome got = stream(mod_, cd, k.in, cut, room);
                    mod_.close(cd);
                    EXPECT_EQ(got, want)
                        << k.name << ", flags " << policy << ", cut " << cut << ", room " << room;
                }
            }
        }
    }
}

} // namespace
