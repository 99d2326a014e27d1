// The reverse module against two independent peers for every scalar value of the BMP: the C
// library's iconv from UTF-8 to CP949 and Python's cp949 encoder. The differences this module
// has on purpose are listed; any other difference fails.
#include "tests/module/pair_modules.h"
#include "tests/support/libc_iconv.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

// The CP949 bytes of a value, empty when there are none.
using Mapping = std::map<uint32_t, std::vector<unsigned char>>;

bool is_scalar(uint32_t u) {
    return u != 0 && u <= 0xFFFF && (u < 0xD800 || u > 0xDFFF);
}

// Characters that the peers have and MS-CP949 leaves out: the euro sign (0xA2E6) and the
// registered sign (0xA2E7), later additions to CP949 that only the CP949 modules' table carries
// (built with ICV_CP949_EURO).
#ifndef ICV_CP949_EURO
#define ICV_CP949_EURO 0
#endif
bool left_out(uint32_t u) {
    return !ICV_CP949_EURO && (u == 0x20AC || u == 0x00AE);
}

// The user-defined rows 0xC9 and 0xFE, which this module maps onto U+F700..U+F7BB and the
// peers do not map at all.
bool user_defined(uint32_t u) {
    return u >= 0xF700 && u <= 0xF7BB;
}

class ReverseOracle : public PairModules {
  protected:
    // What the reverse module makes of every value: its bytes, or none for a non-identical
    // character (which it writes as "?" and counts).
    static const Mapping &ours() {
        static const Mapping mapping = [] {
            Mapping m;
            Open conv(reverse_, 0);
            for (uint32_t u = 1; u <= 0xFFFF; ++u) {
                if (!is_scalar(u)) continue;
                ModuleCall r = convert_once(reverse_, conv.cd(), utf8_of(u), 8);
                // A Hangul L waits for its vowel: the flush writes it alone.
                if (u >= 0x1100 && u <= 0x1112) {
                    int err = 0;
                    r.out = flush(reverse_, conv.cd(), 8, &r.ret, &err);
                }
                EXPECT_TRUE(r.ret == 0 || (r.ret == 1 && r.out == bytes("?"))) << std::hex << u;
                m[u] = r.ret == 0 ? r.out : std::vector<unsigned char>{};
            }
            return m;
        }();
        return mapping;
    }

    // Compares with a peer's mapping, reporting the first few unexpected differences, and checks
    // that every intended difference is there.
    static void compare(const Mapping &peer, const char *name) {
        size_t unexpected = 0;
        for (const auto &[u, mine] : ours()) {
            const auto it = peer.find(u);
            ASSERT_NE(it, peer.end()) << std::hex << "U+" << u;
            const std::vector<unsigned char> &theirs = it->second;
            if (left_out(u)) {
                EXPECT_TRUE(mine.empty()) << std::hex << "U+" << u;
                EXPECT_EQ(theirs.size(), 2u) << name << " lacks U+" << std::hex << u;
            } else if (user_defined(u)) {
                EXPECT_EQ(mine.size(), 2u) << std::hex << "U+" << u;
                EXPECT_TRUE(theirs.empty()) << name << " maps U+" << std::hex << u;
            } else if (mine != theirs && ++unexpected <= 20) {
                ADD_FAILURE() << std::hex << "U+" << u << ": ours " << hex(mine) << ", " << name
                              << " " << hex(theirs);
            }
        }
        EXPECT_EQ(unexpected, 0u);
    }
};

} // namespace

TEST_F(ReverseOracle, AgreesWithTheCLibrary) {
    icv_test::LibcIconv cd("CP949", "UTF-8");
    if (!cd.available()) GTEST_SKIP() << "the C library has no CP949";
    Mapping libc;
    for (uint32_t u = 1; u <= 0xFFFF; ++u) {
        if (!is_scalar(u)) continue;
        const std::vector<unsigned char> in = utf8_of(u);
        const icv_test::LibcResult r =
            cd.convert(std::string_view(reinterpret_cast<const char *>(in.data()), in.size()));
        libc[u] = r.err == 0 && r.consumed == in.size()
                      ? std::vector<unsigned char>(r.out.begin(), r.out.end())
                      : std::vector<unsigned char>{};
    }
    compare(libc, "the C library");
}

TEST_F(ReverseOracle, AgreesWithPython) {
    if (std::string(ICV_PYTHON).empty()) GTEST_SKIP() << "no Python interpreter";
    // For each value: the number of bytes, then two bytes (padded with 0).
    const std::string script =
        "import sys\n"
        "out = bytearray()\n"
        "for u in range(0x10000):\n"
        "    try: b = b'' if 0xD800 <= u <= 0xDFFF else chr(u).encode('cp949')\n"
        "    except UnicodeEncodeError: b = b''\n"
        "    out += bytes([len(b)]) + b.ljust(2, b'\\0')\n"
        "sys.stdout.buffer.write(out)\n";
    const std::string command = std::string("'") + ICV_PYTHON + "' -c \"" + script + "\"";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<unsigned char> table(3 * 0x10000);
    const size_t got = std::fread(table.data(), 1, table.size(), p);
    ASSERT_EQ(pclose(p), 0);
    ASSERT_EQ(got, table.size());
    Mapping python;
    for (uint32_t u = 1; u <= 0xFFFF; ++u) {
        const unsigned char *entry = &table[3 * u];
        ASSERT_LE(entry[0], 2u) << std::hex << u;
        python[u] = std::vector<unsigned char>(entry + 1, entry + 1 + entry[0]);
    }
    compare(python, "Python");
}
