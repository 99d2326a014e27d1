// Encoding names: aliases, letter case, the iconv(1) suffixes, and the modules that --list shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/encoding_alias.h"
#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

TEST(EncodingAlias, SuffixesComeOffTheName) {
    struct Case {
        const char *given;
        const char *name;
        bool ignore;
        bool translit;
    };
    // Suffix letters match in any case, while the name keeps its own. Suffixes may be joined by //
    // or by a comma, and an empty one after // is accepted.
    const Case cases[] = {
        {"UTF-8", "UTF-8", false, false},
        {"UTF-8//IGNORE", "UTF-8", true, false},
        {"cp949//translit", "cp949", false, true},
        {"MS-CP949//TRANSLIT//IGNORE", "MS-CP949", true, true},
        {"MS-CP949//TRANSLIT,IGNORE", "MS-CP949", true, true},
        {"UTF-8//", "UTF-8", false, false},
        {"a/b", "a/b", false, false}, // no suffix: the name is refused later as a whole
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        auto split = icv::split_suffixes(c.given);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->name, c.name);
        EXPECT_EQ(split->ignore, c.ignore);
        EXPECT_EQ(split->translit, c.translit);
    }
    // One unknown suffix refuses the whole argument, even after a known one, rather than being
    // dropped. In //etc nothing stands before the slashes, and etc is no known suffix.
    for (const char *unknown : {"UTF-8//KEEP", "UTF-8//IGNORE//x", "//etc"})
        EXPECT_FALSE(icv::split_suffixes(unknown)) << unknown;
}

TEST(EncodingAlias, NamesResolveToModuleNames) {
    // Given names that match nothing here, such as ../x, come back unchanged and without an error,
    // so a resolved name still has to be checked before it goes into a path.
    const std::vector<icv::EncodingPair> available = {
        {"MS-CP949", "UTF-8"}, {"CP949", "UTF-8"}, {"BROKEN", "UTF-8"}};
    struct Case {
        const char *given;
        const char *canonical;
        bool source_only;
    };
    const Case cases[] = {
        // The names of the code page with the euro and registered signs, as the peers use them;
        // MS-CP949 is the table without them.
        {"CP949", "CP949", false},     {"cp949", "CP949", false},
        {"uhc", "CP949", false},       {"Windows-949", "CP949", false},
        {"MS949", "CP949", false},     {"ms-cp949", "MS-CP949", false},
        {"EUC-KR", "CP949", true},     {"utf8", "UTF-8", false},
        {"utf-8", "UTF-8", false},     {"broken", "BROKEN", false},
        {"NO-SUCH", "NO-SUCH", false}, {"../x", "../x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        icv::ResolvedName resolved = icv::resolve_encoding_name(c.given, available);
        EXPECT_EQ(resolved.canonical, c.canonical);
        EXPECT_EQ(resolved.source_only, c.source_only);
    }
}

TEST(IcvconvNames, AliasesAndAnyLetterCaseReachTheModule) {
    // Both the CP949 and the MS-CP949 module must give this one text, so the sample has to stay
    // free of characters that the two read differently, such as the euro sign.
    const std::string expected = read_file(sample_utf8);
    for (const char *from : {"MS-CP949", "ms-cp949", "CP949", "cp949", "UHC", "WINDOWS-949",
                             "windows-949", "MS949", "EUC-KR", "euc-kr"})
        for (const char *to : {"UTF-8", "utf-8", "UTF8", "utf8"}) {
            SCOPED_TRACE(std::string(from) + " -> " + to);
            RunResult r = icvconv_run({"-f", from, "-t", to, sample_cp949});
            EXPECT_EQ(r.exit_status, 0) << r.err;
            // Compared inside EXPECT_TRUE so that a failure does not print both whole texts.
            EXPECT_TRUE(r.out == expected);
        }
}

TEST(IcvconvNames, UnknownNamesAreToldWhatThereIs) {
    RunResult missing = icvconv_run({"-f", "NO-SUCH", sample_cp949});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.out, "");
    // The whole text is compared, so a module added to module_dir changes this list. The pairs are
    // ordered by source name and then by target: UTF-8 to CP949 comes before UTF-8 to MS-CP949.
    EXPECT_EQ(missing.err, "icvconv: no module converts NO-SUCH to UTF-8: " + module_dir +
                               "/NO-SUCH%UTF-8.so does not exist\n"
                               "icvconv: the conversions there (icvconv --list): " +
                               "CP949 -> UTF-8, MS-CP949 -> UTF-8, UTF-8 -> CP949, "
                               "UTF-8 -> MS-CP949\n");

    TempDir empty;
    RunResult none = icvconv_run({"--module-dir", empty.path().string(), sample_cp949});
    EXPECT_EQ(none.exit_status, 2);
    EXPECT_NE(none.err.find("there are no conversion modules in " + empty.path().string()),
              std::string::npos)
        << none.err;

    // EUC-KR names the input only: CP949 output would hold codes that EUC-KR lacks.
    RunResult euc_kr_out = icvconv_run({"-f", "UTF-8", "-t", "euc-kr", sample_utf8});
    EXPECT_EQ(euc_kr_out.exit_status, 2);
    EXPECT_EQ(euc_kr_out.out, "");
    EXPECT_NE(euc_kr_out.err.find("euc-kr can name the input only: it is read as CP949"),
              std::string::npos)
        << euc_kr_out.err;
}

TEST(IcvconvNames, NamesThatCouldLeaveTheModuleDirectoryAreRefused) {
    // The last name still holds a slash once its suffix is taken off, and the empty name is
    // refused rather than replaced by the default target.
    for (const char *name :
         {"../MS-CP949", "a/b", "/etc/passwd", "..", "", "a b", "x%y", "../UTF-8//IGNORE"}) {
        SCOPED_TRACE(name);
        RunResult refused = icvconv_run({"-t", name, sample_cp949});
        EXPECT_EQ(refused.exit_status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("invalid encoding name"), std::string::npos) << refused.err;
    }
}

TEST(IcvconvModules, LoadErrorsNameThePathAndTheMissingSymbol) {
    const std::string broken = fake_module_dir + "/BROKEN%UTF-8.so";
    RunResult by_option =
        icvconv_run({"--module-dir", fake_module_dir, "-f", "broken", sample_cp949});
    EXPECT_EQ(by_option.exit_status, 2);
    EXPECT_EQ(by_option.err,
              "icvconv: module " + broken + " lacks the entry point _icv_iconvctl\n");

    // The environment variable names the directory when no option does; the option wins.
    RunOptions env;
    env.env["ICV_MODULE_DIR"] = fake_module_dir;
    RunResult by_env = icvconv_run({"-f", "BROKEN", sample_cp949}, env);
    EXPECT_EQ(by_env.err, by_option.err);
    // env still points at the fake directory, so this success can only come from the option, given
    // here in its = form.
    RunResult option_wins = icvconv_run({"--module-dir=" + module_dir, sample_cp949}, env);
    EXPECT_EQ(option_wins.exit_status, 0) << option_wins.err;

    TempDir dir;
    // A good pair name on a file that is not a module gets past the name lookup and fails only
    // when it is loaded.
    write_file(dir / "JUNK%UTF-8.so", "not a shared object");
    RunResult junk = icvconv_run({"--module-dir", dir.path().string(), "-f", "JUNK", sample_cp949});
    EXPECT_EQ(junk.exit_status, 2);
    // rfind from position 0 matches only at the very start, and the rest of the message is left
    // open.
    EXPECT_EQ(junk.err.rfind("icvconv: cannot load module " + (dir / "JUNK%UTF-8.so").string(), 0),
              0u)
        << junk.err;
}

TEST(IcvconvModules, ListShowsThePairModules) {
    for (const char *option : {"--list", "-l"}) {
        RunResult real = icvconv_run({option, "--module-dir", host_test_module_dir});
        EXPECT_EQ(real.exit_status, 0) << real.err;
        EXPECT_EQ(real.out, "MS-CP949 -> UTF-8\nUTF-8 -> MS-CP949\n");
    }

    TempDir dir;
    // Written with B first but expected with A first, so the list has to be sorted. The files are
    // empty, so listing goes by name and does not need a loadable module. notes.txt, the name with
    // a space and NOPAIR.so do not parse as pairs.
    for (const char *name : {"B%A.so", "A%B.so", "notes.txt", "bad name%X.so", "NOPAIR.so"})
        write_file(dir / name, "");
    // The name parses as the pair D and IR, so it is left out only because it is a directory.
    fs::create_directory(dir / "D%IR.so");
    RunResult listed = icvconv_run({"--list", "--module-dir", dir.path().string()});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(listed.out, "A -> B\nB -> A\n");

    RunResult absent = icvconv_run({"--list", "--module-dir", (dir / "absent").string()});
    EXPECT_EQ(absent.exit_status, 2);
    EXPECT_EQ(absent.out, "");

    // A directory that exists but holds no modules is an error with status 2, not an empty list
    // with status 0.
    fs::create_directory(dir / "empty");
    RunResult none = icvconv_run({"-l", "--module-dir", (dir / "empty").string()});
    EXPECT_EQ(none.exit_status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "icvconv: there are no conversion modules in " + (dir / "empty").string() + "\n");
}

} // namespace
} // namespace icv_test
