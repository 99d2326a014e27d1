// Decomposed Hangul through icvconv: text as macOS writes it converts to the CP949 of the same
// text precomposed, silently, however the reads cut it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

// "한글 맥에서 만든 파일 똠방각하", made NFD by Python's unicodedata.normalize('NFD', ...).
const std::string SENTENCE_NFD =
    "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF \xE1\x84\x86\xE1"
    "\x85\xA2\xE1\x86\xA8\xE1\x84\x8B\xE1\x85\xA6\xE1\x84\x89\xE1\x85\xA5 \xE1\x84\x86\xE1\x85"
    "\xA1\xE1\x86\xAB\xE1\x84\x83\xE1\x85\xB3\xE1\x86\xAB \xE1\x84\x91\xE1\x85\xA1\xE1\x84\x8B"
    "\xE1\x85\xB5\xE1\x86\xAF \xE1\x84\x84\xE1\x85\xA9\xE1\x86\xB7\xE1\x84\x87\xE1\x85\xA1\xE1"
    "\x86\xBC\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xE1\x84\x92\xE1\x85\xA1";
// The precomposed sentence in CP949 (Python's cp949 codec).
const std::string SENTENCE_CP949 =
    "\xC7\xD1\xB1\xDB \xB8\xC6\xBF\xA1\xBC\xAD \xB8\xB8\xB5\xE7 \xC6\xC4\xC0\xCF \x8C"
    "c\xB9\xE6\xB0\xA2\xC7\xCF";

TEST(IcvconvDecomposedHangul, ConvertsToTheSyllablesWithoutAWarning) {
    // Reads of one and two bytes cut every syllable somewhere (whole lines go to the module
    // while they fit the buffer); the last one ends the input.
    for (const char *buffer : {"--buffer-size=65536", "--buffer-size=128"}) {
        SCOPED_TRACE(buffer);
        RunResult r = icvconv_pipe({"-f", "UTF-8", "-t", "MS-CP949", buffer}, SENTENCE_NFD + "\n");
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, SENTENCE_CP949 + "\n");
        EXPECT_EQ(r.err, "");
        r = icvconv_pipe({"-f", "UTF-8", "-t", "MS-CP949", buffer}, SENTENCE_NFD);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, SENTENCE_CP949);
        EXPECT_EQ(r.err, "");
    }
}

TEST(IcvconvDecomposedHangul, JamoWithoutASyllableAreCountedAlsoAtTheEnd) {
    // A vowel alone, then a leading consonant that the end of the input leaves alone.
    RunResult r = icvconv_pipe({"-f", "UTF-8", "-t", "MS-CP949"}, "\xE1\x85\xA1 \xE1\x84\x80");
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "? ?");
    EXPECT_EQ(r.err, "icvconv: (standard input): 2 characters have no counterpart in MS-CP949 "
                     "and were replaced\n");
}

} // namespace
} // namespace icv_test
