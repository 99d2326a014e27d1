// The C library's iconv(1) with the bridge on GCONV_PATH: the same bytes as icvconv in both
// directions on a large Korean text, the same as the C library's own CP949 where the two
// converters agree (for icvconv also across its input buffer's edges), and the C library's own
// converters unchanged.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/korean_text.h"
#include "tests/support/libc_iconv.h"
#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

const std::string gconv_dir = ICV_TEST_GCONV_DIR;
const std::string build_gconv_dir = ICV_BUILD_GCONV_DIR;
const std::string test_module_dir = ICV_TEST_GCONV_MODULE_DIR;
const std::string system_gconv_dir = ICV_SYSTEM_GCONV_DIR;
const std::string iconv_program = ICV_ICONV_PROGRAM;

// The environment of an iconv(1) run that loads the bridge from `dir`. A sanitizer build of the
// bridge needs its runtime loaded first into the uninstrumented program.
RunOptions with_bridge(const std::string &dir, std::optional<std::string> input = {}) {
    RunOptions o;
    o.input = std::move(input);
    o.env["GCONV_PATH"] = dir;
    if (std::string preload = ICV_TEST_PRELOAD; !preload.empty()) {
        o.env["LD_PRELOAD"] = preload;
        o.env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1";
    }
    return o;
}

std::string libc_convert(const char *to, const char *from, const std::string &in) {
    const LibcResult r = libc_iconv(to, from, in);
    EXPECT_TRUE(r.available) << from << " -> " << to;
    EXPECT_EQ(r.consumed, in.size()) << from << " -> " << to;
    return r.out;
}

// Korean text as UTF-8, without the two characters (the euro and registered signs) that the C
// library's CP949 takes and MS-CP949 does not, and as CP949 text (what the C library's converter
// can take of it): more than one input buffer of icvconv (1 MiB) in CP949.
struct Corpus {
    std::string utf8;
    std::string cp949;
    size_t text_bytes; // the UTF-8 text before anything was left out
};

const Corpus &corpus() {
    static const Corpus c = [] {
        Corpus k;
        // A Korean text in CP949 takes at least two thirds of its UTF-8 bytes.
        k.utf8 = korean_text_utf8((size_t{3} << 20) / 2 + (64 << 10));
        k.text_bytes = k.utf8.size();
        for (const std::string drop : {"\xE2\x82\xAC", "\xC2\xAE"})
            for (size_t at; (at = k.utf8.find(drop)) != std::string::npos;)
                k.utf8.erase(at, drop.size());
        k.cp949 = libc_convert("CP949//IGNORE", "UTF-8", k.utf8);
        k.utf8 = libc_convert("UTF-8", "CP949", k.cp949);
        return k;
    }();
    return c;
}

class KoreanCorpus : public testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "corpus.cp949", corpus().cp949);
        write_file(dir / "corpus.utf8", corpus().utf8);
    }
    TempDir dir;
};

TEST_F(KoreanCorpus, BothDirectionsAsIcvconvAndTheCLibrary) {
    struct Direction {
        const char *from, *to, *file;
        const std::string &expected;
    };
    const Direction directions[] = {
        {"MS-CP949", "UTF-8", "corpus.cp949", corpus().utf8},
        {"UTF-8", "MS-CP949", "corpus.utf8", corpus().cp949},
    };
    for (const Direction &d : directions) {
        SCOPED_TRACE(std::string(d.from) + " -> " + d.to);
        const std::string file = (dir / d.file).string();
        const RunResult theirs =
            run({iconv_program, "-f", d.from, "-t", d.to, file}, with_bridge(gconv_dir));
        const RunResult ours =
            run({icvconv, "-f", d.from, "-t", d.to, "--module-dir=" + test_module_dir, file});
        EXPECT_EQ(theirs.exit_status, 0) << theirs.err;
        EXPECT_EQ(ours.exit_status, 0) << ours.err;
        ASSERT_EQ(theirs.out.size(), ours.out.size());
        EXPECT_TRUE(theirs.out == ours.out);
        // The C library's CP949 gives the same for text that both converters take.
        EXPECT_TRUE(theirs.out == d.expected);
    }
}

// The text is nearly all of what it was built from and more than one input buffer of icvconv;
// with buffer edges inside characters, icvconv still writes what the C library writes.
TEST_F(KoreanCorpus, IcvconvAcrossInputBufferEdges) {
    EXPECT_LT((corpus().text_bytes - corpus().utf8.size()) * 1000, corpus().text_bytes);
    EXPECT_GT(corpus().cp949.size(), size_t{1} << 20);
    const std::string file = (dir / "corpus.cp949").string();
    for (const char *buffer : {"--buffer-size=1048576", "--buffer-size=4093"}) {
        SCOPED_TRACE(buffer);
        const RunResult r = run({icvconv, "-f", "MS-CP949", "-t", "UTF-8",
                                 "--module-dir=" + test_module_dir, buffer, file});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        ASSERT_EQ(r.out.size(), corpus().utf8.size());
        EXPECT_TRUE(r.out == corpus().utf8);
    }
}

TEST_F(KoreanCorpus, TheCLibrarysCp949IsTheSameWithTheBridgeOnThePath) {
    const std::string file = (dir / "corpus.cp949").string();
    for (const char *name : {"CP949", "UHC", "MSCP949"}) {
        SCOPED_TRACE(name);
        const RunResult without = run({iconv_program, "-f", name, "-t", "UTF-16LE", file});
        const RunResult with =
            run({iconv_program, "-f", name, "-t", "UTF-16LE", file}, with_bridge(gconv_dir));
        EXPECT_EQ(with.exit_status, 0) << with.err;
        EXPECT_TRUE(with.out == without.out);
    }
}

TEST_F(KoreanCorpus, TheDirectStepsAsTheCLibrarysCp949) {
    // The steps to UTF-16 and UTF-32, under the spellings of the C library's aliases.
    const std::string file = (dir / "corpus.cp949").string();
    for (const char *to : {"UTF16LE", "utf-16be", "UTF-32LE", "UTF32BE"}) {
        SCOPED_TRACE(to);
        const RunResult theirs = run({iconv_program, "-f", "CP949", "-t", to, file});
        const RunResult ours =
            run({iconv_program, "-f", "MS-CP949", "-t", to, file}, with_bridge(gconv_dir));
        EXPECT_EQ(ours.exit_status, 0) << ours.err;
        ASSERT_EQ(ours.out.size(), theirs.out.size());
        EXPECT_TRUE(ours.out == theirs.out);
    }
}

TEST(Iconv1, TheBuildTreeConvertsTheSample) {
    const RunResult r =
        run({iconv_program, "-f", "MS-CP949", "-t", "UTF-8", examples_dir + "/sample.cp949.txt"},
            with_bridge(build_gconv_dir));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(examples_dir + "/sample.utf8.txt"));
}

TEST(Iconv1, IllegalInputAsTheCLibrarysCp949) {
    // Input that both converters refuse: the same output and exit status, plain, with -c and
    // with //IGNORE.
    const std::string in = "A\xFF\xFF"
                           "B\xB0\xA1"
                           "C";
    for (std::vector<std::string> args : {std::vector<std::string>{"-t", "UTF-8"},
                                          {"-c", "-t", "UTF-8"},
                                          {"-t", "UTF-8//IGNORE"}}) {
        std::vector<std::string> ours = {iconv_program, "-f", "MS-CP949"};
        std::vector<std::string> theirs = {iconv_program, "-f", "CP949"};
        ours.insert(ours.end(), args.begin(), args.end());
        theirs.insert(theirs.end(), args.begin(), args.end());
        const RunResult a = run(ours, with_bridge(gconv_dir, in));
        const RunResult b = run(theirs, with_bridge(gconv_dir, in));
        SCOPED_TRACE(args.back());
        EXPECT_EQ(a.exit_status, b.exit_status) << a.err;
        EXPECT_EQ(a.out, b.out);
    }
}

TEST(Iconv1, DecomposedHangulComposesUpToTheEndOfTheInput) {
    // "하" and "가" as conjoining jamo (an L V waits for a T until the input ends), then an L
    // alone at the end.
    const struct {
        std::string in, out;
    } cases[] = {
        {"\xE1\x84\x92\xE1\x85\xA1\n", "\xC7\xCF\n"},
        {"\xE1\x84\x92\xE1\x85\xA1", "\xC7\xCF"},
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x84\x80", "\xB0\xA1?"},
    };
    for (const auto &c : cases) {
        const RunResult r = run({iconv_program, "-f", "UTF-8", "-t", "MS-CP949"},
                                with_bridge(build_gconv_dir, c.in));
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// Names that the modules file defines, aliases and conversions alike, in upper case.
std::set<std::string> defined_names(const std::string &text) {
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, first, second;
        words >> kind >> first >> second;
        if (kind != "alias" && kind != "module") continue;
        for (std::string name : {first, second}) {
            if (kind == "alias" && name == second) continue; // the alias's target
            for (char &c : name)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            names.insert(name);
        }
    }
    return names;
}

TEST(Iconv1, NoNameOfTheCLibrarysIsTaken) {
    std::string system = read_file(system_gconv_dir + "/gconv-modules");
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(system_gconv_dir + "/gconv-modules.d", ec))
        system += read_file(entry.path());
    if (system.empty()) GTEST_SKIP() << "no modules file in " << system_gconv_dir;
    const std::set<std::string> theirs = defined_names(system);
    const std::set<std::string> ours = defined_names(read_file(gconv_dir + "/gconv-modules"));
    EXPECT_GE(ours.size(), 5u);
    // The other side of every step is the C library's: its UTF-8, its internal form, its UTF-16
    // and UTF-32 of a fixed byte order.
    const std::set<std::string> other_sides = {"ISO-10646/UTF8/", "INTERNAL",   "UTF-16LE//",
                                               "UTF-16BE//",      "UTF-32LE//", "UTF-32BE//"};
    for (const std::string &name : ours)
        if (other_sides.count(name) == 0) {
            EXPECT_EQ(theirs.count(name), 0u) << name;
        }
    EXPECT_TRUE(theirs.count("CP949//") && theirs.count("UHC//"));
}

} // namespace
} // namespace icv_test
