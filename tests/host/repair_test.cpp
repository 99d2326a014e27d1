// Mojibake that the C library's and Python's converters make of the Korean corpus: recognised
// by --detect, undone by --repair where every step back is exact, refused where it is not.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "korean_lines.h"
#include "subprocess.h"
#include "test_support.h"
#include "tests/support/libc_iconv.h"

namespace icv_test {
namespace {

// `input` decoded by Python's codec `codec` with `errors`, written as UTF-8; no value without
// Python.
std::optional<std::string> python_decode(const std::string &input, const std::string &codec,
                                         const std::string &errors) {
    RunOptions options;
    options.input = input;
    RunResult r = run({"python3", "-c",
                       "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('" +
                           codec + "', '" + errors + "').encode('utf-8'))"},
                      options);
    if (r.exit_status != 0) return std::nullopt;
    return r.out;
}

// Each line of `input` that Python's codec `codec` reads whole, as it reads it, and the
// original line; the others left out.
std::pair<std::string, std::string> python_whole_lines(const std::string &input,
                                                       const std::string &codec) {
    RunOptions options;
    options.input = input;
    RunResult r = run({"python3", "-c",
                       "import sys\n"
                       "for line in sys.stdin.buffer.read().split(b'\\n')[:-1]:\n"
                       "    try: out = b'+' + line.decode('" +
                           codec +
                           "').encode('utf-8')\n"
                           "    except UnicodeDecodeError: out = b'-'\n"
                           "    sys.stdout.buffer.write(out + b'\\n')\n"},
                      options);
    std::pair<std::string, std::string> made;
    std::istringstream in(input), out(r.out);
    for (std::string line, result; std::getline(in, line) && std::getline(out, result);)
        if (result[0] == '+') {
            made.first += result.substr(1) + "\n";
            made.second += line + "\n";
        }
    return made;
}

struct Made {
    const char *how;
    std::string text;
    const char *chain;
    bool exact;
};

TEST(IcvconvRepair, MojibakeOfTheCorpus) {
    KoreanLines korean = korean_lines(32 << 10);
    ASSERT_FALSE(korean.utf8.empty());
    const std::string utf8 = joined(korean.utf8);
    const std::string cp949 = joined(korean.cp949);
    std::vector<Made> made;
    // CP949 read as Latin-1: every byte is a character, nothing lost.
    made.push_back({"C library, CP949 as ISO-8859-1", libc_iconv("UTF-8", "ISO-8859-1", cp949).out,
                    "cp949-as-latin-1", true});
    // UTF-8 read as CP949: what does not pair up is dropped or replaced.
    made.push_back({"C library, UTF-8 as CP949, -c", libc_iconv("UTF-8//IGNORE", "CP949", utf8).out,
                    "utf-8-as-cp949", false});
    if (auto latin1 = python_decode(cp949, "latin-1", "strict"))
        made.push_back({"Python, CP949 as latin-1", *latin1, "cp949-as-latin-1", true});
    if (auto replaced = python_decode(utf8, "cp949", "replace"))
        made.push_back({"Python, UTF-8 as cp949, replace", *replaced, "utf-8-as-cp949", false});
    // The lines that Python reads as CP949 whole, and so reads back exactly.
    auto [whole, whole_utf8] = python_whole_lines(utf8, "cp949");
    if (!whole.empty())
        made.push_back({"Python, UTF-8 as cp949, whole lines", whole, "utf-8-as-cp949", true});
    TempDir dir;
    for (const Made &m : made) {
        SCOPED_TRACE(m.how);
        const std::string path = (dir / "mojibake").string();
        write_file(path, m.text);
        RunResult detect = icvconv_run({"--detect", path});
        EXPECT_EQ(detect.exit_status, 4);
        EXPECT_NE(detect.out.find(std::string(" mojibake=") + m.chain +
                                  " repairable=" + (m.exact ? "yes lost=0" : "no stuck-at=")),
                  std::string::npos)
            << detect.out;
        RunResult repair = icvconv_run({"-s", "--repair", path});
        EXPECT_EQ(repair.exit_status, m.exact ? 0 : 1) << repair.err;
        if (m.exact)
            EXPECT_EQ(repair.out, std::string(m.how).find("whole lines") != std::string::npos
                                      ? whole_utf8
                                      : utf8);
        else
            EXPECT_NE(repair.err.find("cannot be undone exactly"), std::string::npos);
    }
}

TEST(IcvconvRepair, WindowsCharactersOfTheBytes0x80To0x9F) {
    // Extended syllables led by 0xA0 with the second bytes that Windows-1252 gives characters
    // of their own (all of 0x80..0x9F but 0x80, 0x81, 0x8D, 0x8F, 0x90, 0x9D).
    std::string cp949;
    for (int b = 0x82; b <= 0x9F; ++b)
        if (b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            cp949 += std::string("\xA0") + char(b);
    cp949 += "\n";
    LibcResult made = libc_iconv("UTF-8", "WINDOWS-1252", cp949);
    ASSERT_EQ(made.err, 0);
    RunResult r = icvconv_pipe({"--repair"}, made.out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, icvconv_pipe({}, cp949).out);
    EXPECT_EQ(r.err, "icvconv: (standard input): CP949 read as Windows-1252 and written as UTF-8, "
                     "undone\n");
}

TEST(IcvconvRepair, ReplacementCharactersAreReportedAsLost) {
    // U+FFFD U+FFFD read as CP949: the well-known 占쏙옙.
    const std::string jumja = "\xE5\x8D\xA0\xEC\x8F\x99\xEC\x98\x99\n";
    RunResult alone = icvconv_pipe({"--repair"}, jumja);
    EXPECT_EQ(alone.exit_status, 0);
    EXPECT_EQ(alone.out, "\xEF\xBF\xBD\xEF\xBF\xBD\n");
    EXPECT_EQ(alone.err, "icvconv: (standard input): UTF-8 read as CP949 and written as UTF-8, "
                         "undone\nicvconv: (standard input):1: 2 replacement characters (U+FFFD) "
                         "stand for text that an earlier conversion lost for good\n");
}

// 안녕하세요 in CP949 read as Latin-1 is valid CP949 too in its UTF-8 form; --detect still
// names the chain, and -f auto keeps it with a pointer to --repair.
TEST(IcvconvRepair, ShortLatin1Mojibake) {
    TempDir dir;
    const std::string path = (dir / "page.txt").string();
    write_file(
        path, "\xC2\xBE\xC3\x88\xC2\xB3\xC3\xA7\xC3\x87\xC3\x8F\xC2\xBC\xC2\xBC\xC2\xBF\xC3\xA4\n");
    RunResult detect = icvconv_run({"--detect", path});
    EXPECT_EQ(detect.exit_status, 6);
    EXPECT_NE(detect.out.find(" mojibake=cp949-as-latin-1 repairable=yes lost=0\n"),
              std::string::npos)
        << detect.out;
    RunResult repair = icvconv_run({"--repair", path});
    EXPECT_EQ(repair.out, "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94\n");
    RunResult kept = icvconv_run({"-f", "auto", path});
    EXPECT_EQ(kept.out, read_file(path));
    EXPECT_NE(kept.err.find("(it is CP949 read as Latin-1 and written as UTF-8: --repair undoes "
                            "that)"),
              std::string::npos)
        << kept.err;
}

TEST(IcvconvRepair, LeavesOtherTextAlone) {
    // Korean UTF-8 is written unchanged; CP949 is no UTF-8 and is refused.
    RunResult kept = icvconv_pipe({"--repair"}, "\xED\x95\x9C\xEA\xB8\x80 ok\n");
    EXPECT_EQ(kept.exit_status, 0);
    EXPECT_EQ(kept.out, "\xED\x95\x9C\xEA\xB8\x80 ok\n");
    EXPECT_EQ(kept.err, "icvconv: (standard input): no mojibake recognised, written unchanged\n");
    RunResult refused = icvconv_pipe({"--repair"}, "ok\n\xC7\xD1\n");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "icvconv: (standard input):2: not UTF-8: illegal input at byte 3 "
                           "(0xC7)\nicvconv: (standard input): --repair undoes wrong conversions "
                           "that wrote UTF-8; to convert CP949 use -f auto\n");
}

} // namespace
} // namespace icv_test
