// The lossless round trip between the two modules, split at random across calls on both sides.
// CP949 bytes go to UTF-8 with illegal input written as hex forms (ILLEGAL_TO_HEX) and come back
// with the forms restored (ILLEGAL_FROM_HEX | NON_ID_FROM_HEX); the same holds the other way,
// from UTF-8 through CP949 with non-identical characters in hex as well.
//
// It holds for every byte string that does not itself contain a hex form as bytes ("IL--" or
// "NI--" and two hex digits of either case): such text is restored too. A character cut short at
// the very end of the input is handled here as a host that knows the input has ended must handle
// it: the module leaves it unconverted with EINVAL, since it cannot tell the end of a stream from
// a pause, and its bytes are written as IL--XX after the conversion.
#include "tests/module/pair_modules.h"
#include "tests/module/split_stream.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes text(const std::string &s) {
    return {s.begin(), s.end()};
}

// Whether a hex form starts at position i.
bool hex_form_at(const Bytes &b, size_t i) {
    auto hex_digit = [](unsigned char c) { return std::isxdigit(c) != 0; };
    return i + 6 <= b.size() &&
           ((b[i] == 'I' && b[i + 1] == 'L') || (b[i] == 'N' && b[i + 1] == 'I')) &&
           b[i + 2] == '-' && b[i + 3] == '-' && hex_digit(b[i + 4]) && hex_digit(b[i + 5]);
}

// Breaks every hex form in the bytes by turning its last digit into 'x', which cannot begin or
// complete another form.
void break_hex_forms(Bytes &b) {
    for (size_t i = 0; i < b.size(); ++i)
        if (hex_form_at(b, i)) b[i + 5] = 'x';
}

struct Leg {
    const IcvModule &module;
    uint32_t flags;
    const char *name;
};

// Converts through `there` and back through `back`, each split at random. The bytes of a
// character left unfinished at the end of the first leg are written in hex. Returns the result
// of the second leg, or sets `fault`.
Bytes there_and_back(const Leg &there, const Leg &back, const Bytes &in, std::mt19937 &rng,
                     std::string *fault) {
    Open first(there.module, there.flags);
    SplitResult a = convert_split(there.module, first.cd(), in, rng);
    if (!a.fault.empty() || (a.err != 0 && a.err != EINVAL)) {
        *fault = std::string(there.name) + ": " + (a.fault.empty() ? "EILSEQ" : a.fault);
        return {};
    }
    if (a.err == EINVAL) {
        const Bytes tail(in.begin() + static_cast<std::ptrdiff_t>(a.consumed), in.end());
        const Bytes form = hex_form("IL--", tail);
        a.out.insert(a.out.end(), form.begin(), form.end());
    }
    Open second(back.module, back.flags);
    const SplitResult b = convert_split(back.module, second.cd(), a.out, rng);
    if (!b.fault.empty() || b.err != 0 || b.non_id != 0) {
        *fault = std::string(back.name) + ": " +
                 (b.fault.empty() ? "ended with errno " + std::to_string(b.err) +
                                        ", non-identical " + std::to_string(b.non_id)
                                  : b.fault) +
                 "; its input " + hex(a.out);
        return {};
    }
    return b.out;
}

constexpr uint32_t FROM_HEX = ILLEGAL_FROM_HEX | NON_ID_FROM_HEX;

class RoundTrip : public PairModules {
  protected:
    Leg cp949_to_utf8() const { return {forward_, ILLEGAL_TO_HEX, "CP949 to UTF-8"}; }
    Leg utf8_to_cp949() const { return {reverse_, FROM_HEX, "UTF-8 to CP949"}; }

    // The CP949 round trip of `in`, split at random in several ways.
    void expect_cp949_round_trip(const Bytes &in, uint32_t seed, int splits = 8) {
        for (int i = 0; i < splits; ++i) {
            std::mt19937 rng(seed + static_cast<uint32_t>(i));
            std::string fault;
            const Bytes out = there_and_back(cp949_to_utf8(), utf8_to_cp949(), in, rng, &fault);
            ASSERT_EQ(fault, "") << "input " << hex(in) << ", seed " << seed + i;
            ASSERT_EQ(out, in) << "seed " << seed + i;
        }
    }

    static const uint32_t (*table())[2] {
        return static_cast<const uint32_t(*)[2]>(forward_.data("uhang_uni_tbl"));
    }
};

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// Bytes with CP949's structure and the ways it breaks: ASCII (with the letters, hyphens and
// digits of hex forms), line ends, NUL, characters of the table and of the user-defined rows,
// pairs refused by the reader, pairs without a mapping, stray bytes, random bytes, pieces of hex
// forms, and now and then a lead byte at the very end.
Bytes random_cp949(std::mt19937 &rng, const uint32_t (*table)[2]) {
    static const char ascii[] = " ILN-0123456789ABCDEFabcfxyz.\"";
    static const char *const pieces[] = {"IL--", "NI--", "IL-", "IL--4", "NI--G", "\r\n", "\n"};
    static const unsigned char never_trail[] = {0x00, 0x0A, 0x22, 0x40, 0x5B,
                                                0x60, 0x7B, 0x80, 0xFF};
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto lead = [&]() { return static_cast<unsigned char>(0x81 + pick(0x7E)); };
    Bytes b;
    const uint32_t count = pick(48);
    for (uint32_t i = 0; i < count; ++i) {
        switch (pick(11)) {
        case 0:
        case 1:
            b.push_back(static_cast<unsigned char>(ascii[pick(sizeof ascii - 1)]));
            break;
        case 2: {
            const std::string p = pieces[pick(std::size(pieces))];
            b.insert(b.end(), p.begin(), p.end());
            break;
        }
        case 3:
            b.push_back(0);
            break;
        case 4:
        case 5: {
            const Bytes c = cp949_bytes(table[pick(17046)][0]);
            b.insert(b.end(), c.begin(), c.end());
            break;
        }
        case 6: // the user-defined rows
            b.push_back(pick(2) ? 0xC9 : 0xFE);
            b.push_back(static_cast<unsigned char>(0xA1 + pick(94)));
            break;
        case 7: // refused by the reader: a second byte that no lead takes, or a letter after 0xC7
            if (pick(2)) {
                b.push_back(lead());
                b.push_back(never_trail[pick(std::size(never_trail))]);
            } else {
                b.push_back(static_cast<unsigned char>(0xC7 + pick(0x38)));
                b.push_back(static_cast<unsigned char>('A' + pick(26)));
            }
            break;
        case 8: { // accepted by the reader, without a mapping
            static const unsigned char unmapped[][2] = {{0xA2, 0xE6}, {0xA2, 0xE7}, {0xA2, 0xE8},
                                                        {0x80, 0x81}, {0xFF, 0xA1}, {0xC9, 0x41}};
            const auto &u = unmapped[pick(std::size(unmapped))];
            b.insert(b.end(), u, u + 2);
            break;
        }
        case 9:
            b.push_back(pick(2) ? 0x80 : 0xFF);
            break;
        default:
            b.push_back(static_cast<unsigned char>(rng()));
            break;
        }
    }
    if (pick(4) == 0) b.push_back(lead());
    break_hex_forms(b);
    return b;
}

// UTF-8 with its ways of breaking: ASCII and hex-form pieces, characters CP949 has, characters it
// lacks (of the BMP, beyond it, surrogates, five- and six-byte forms), overlong forms, broken
// and truncated sequences, bytes that never begin one, and now and then a cut at the end.
Bytes random_utf8(std::mt19937 &rng, const uint32_t (*table)[2]) {
    static const char *const pieces[] = {
        "IL--",        "NI--", "IL-",  "NI--4",        " ",        "\r\n",
        "A",           "f",    "-",    "\xE0\x80\xAF", "\xC0\xAF", "\xF0\x80\x80\x80",
        "\x80",        "\xBF", "\xFE", "\xFF",         "\xE3\x81", "\xC3",
        "\xF0\x9F\x98"};
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    Bytes b;
    const uint32_t count = pick(40);
    for (uint32_t i = 0; i < count; ++i) {
        Bytes piece;
        switch (pick(6)) {
        case 0:
            piece = text(pieces[pick(std::size(pieces))]);
            break;
        case 1:
        case 2:
            piece = utf8_of(table[pick(17046)][1]);
            break;
        case 3: { // any value: mostly of the BMP, some beyond and up to 31 bits
            const uint32_t r = pick(8);
            piece = utf8_of(r < 5 ? pick(0x10000) : r < 7 ? pick(0x110000) : rng() >> 1);
            break;
        }
        case 4:
            piece = utf8_of(0xF700 + pick(0x200)); // the user-defined block and past it
            break;
        default:
            piece.push_back(static_cast<unsigned char>(rng()));
            break;
        }
        b.insert(b.end(), piece.begin(), piece.end());
    }
    if (pick(4) == 0 && !b.empty()) b.pop_back();
    break_hex_forms(b);
    return b;
}

} // namespace

TEST_F(RoundTrip, Cp949Fixtures) {
    const struct {
        const char *name;
        std::string bytes;
    } fixtures[] = {
        {"stray bytes", "x\x80\xB0\xA1y\xFF."},
        {"a line end after a lead byte", "ab\x81\ncd\n"},
        {"pairs the reader refuses", "\x81\x0A\xC7\x41\x81\xFF\x81\x5B"},
        {"pairs without a mapping", "\xA2\xE6\xA2\xE7\x80\x81\xFF\xA1\xA2\xE8"},
        {"user-defined rows", "\xC9\xA1\xC9\xFE\xFE\xA1\xFE\xFE"},
        {"NUL bytes", std::string("a\0\0b\0", 5)},
        {"CRLF", "line 1\r\nline 2\r\n\r\n"},
        {"truncated last character", "\xB0\xA1\xB0"},
        {"a lone lead byte", "\xC9"},
        {"text like hex forms", "IL--G1 NI-41 IL--4 il--41 IL__41"},
        {"everything at once",
         std::string("\xC9\xA1\r\n\0\x81\x0A\xA2\xE6\x80IL--\xFE\xFE\xB0", 16)},
        {"the sample", read_file(ICV_EXAMPLES_DIR "/sample.cp949.txt")},
    };
    uint32_t seed = 1;
    for (const auto &f : fixtures) {
        SCOPED_TRACE(f.name);
        expect_cp949_round_trip(text(f.bytes), seed);
        seed += 100;
    }
}

TEST_F(RoundTrip, Cp949PropertyOverRandomBytes) {
    ASSERT_NE(table(), nullptr);
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        std::mt19937 rng(seed);
        const Bytes in = random_cp949(rng, table());
        expect_cp949_round_trip(in, 1000000 + 8 * seed, 2);
        if (HasFatalFailure()) return;
    }
}

TEST_F(RoundTrip, Utf8PropertyOverRandomBytes) {
    ASSERT_NE(table(), nullptr);
    const Leg there{reverse_, ILLEGAL_TO_HEX | NON_ID_TO_HEX, "UTF-8 to CP949"};
    const Leg back{forward_, FROM_HEX, "CP949 to UTF-8"};
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        std::mt19937 rng(seed);
        const Bytes in = random_utf8(rng, table());
        std::string fault;
        const Bytes out = there_and_back(there, back, in, rng, &fault);
        ASSERT_EQ(fault, "") << "input " << hex(in) << ", seed " << seed;
        ASSERT_EQ(out, in) << "seed " << seed;
    }
}

// What the round trip cannot keep: text that already holds a hex form comes back as its byte.
TEST_F(RoundTrip, TextThatHoldsAHexFormComesBackAsItsByte) {
    std::mt19937 rng(7);
    std::string fault;
    const Bytes out =
        there_and_back(cp949_to_utf8(), utf8_to_cp949(), text("[IL--41][NI--e2]"), rng, &fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(out, text("[A][\xE2]"));
}
