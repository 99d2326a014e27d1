// Breaches of the engine's calling contract stop the process with a message that names the
// expression, the source by its path in the repository, the line and the function.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"
#include "tests/engine/toy_encodings.h"

namespace {

// The message of a failed engine assertion in the engine's source `file`. The file must be the
// repository path, never an absolute one, so it may not follow a slash.
std::string assertion(const std::string &file, const std::string &func, const std::string &expr) {
    // Builds a regular expression, so func and expr are patterns too and callers must escape
    // special characters in them. Text such as generic_iconv/policies.cpp:12: matches, while
    // /work/generic_iconv/policies.cpp:12: does not, because a slash comes before the directory.
    return "(^|[^/])generic_iconv/" + file + "\\.cpp:[0-9]+: " + func + ": Assertion `" + expr +
           "' failed";
}

class EngineContractDeathTest : public ::testing::Test {
  protected:
    // In the threadsafe style the child process runs the test again from its beginning up to the
    // statement that must die, so the setup before each EXPECT_DEATH has to be repeatable.
    // GoogleTest puts flags back after each test, hence the setting in SetUp.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each call breaks one of the three operands and keeps the other two valid: no entries, no codes,
// then a null code pointer.
TEST_F(EngineContractDeathTest, ComposeMatchNeedsCodesAndEntries) {
    static const comp_entry table[] = {{{'A', 'B'}, 2, 'Z'}};
    const inc_t codes[1] = {'A'};
    const std::string message =
        assertion("compose_reader", "compose_match", "buf_len && comp_len && inc");
    EXPECT_DEATH(compose_match(codes, 1, table, 0), message);
    EXPECT_DEATH(compose_match(codes, 0, table, 1), message);
    EXPECT_DEATH(compose_match(nullptr, 1, table, 1), message);
}

// A table pointer with length 0 still counts as a table. Setting it raises no complaint, and the
// breach shows once a character has been read and is looked up.
TEST_F(EngineContractDeathTest, EmptyComposeTableStopsAtTheFirstCharacterRead) {
    static const comp_entry table[] = {{{'A', 'B'}, 2, 'Z'}};
    Conv c(&toy1_desc, &toy2_desc);
    c.set_table(table, 0, COMP_DIR_COMPOSE);
    EXPECT_DEATH(c.convert("A", 8),
                 assertion("compose_reader", "compose_match", "buf_len && comp_len && inc"));
}

// Three ways for the mapping of a held code to fail: the source has no UCS-4 value for it, the
// target has no code for that value, or the direct mapping refuses it. All must end in the same
// assertion, as codes are expected to be checked before they are held.
TEST_F(EngineContractDeathTest, HeldCodesMustBeConvertible) {
    const std::string message = assertion("output_stage", "incs_to_incs", "ret_len > 0");
    inc_t target[1];
    uint32_t length = 0;

    Conv no_ucs4(&toy1_desc, &toy2_desc);
    const inc_t fd[1] = {0xFD};
    EXPECT_DEATH(incs_to_incs(&no_ucs4.st, target, &length, fd, 4), message);

    Conv no_counterpart(&toy1_desc, &toy2_desc);
    const inc_t e9[1] = {0xE9};
    EXPECT_DEATH(incs_to_incs(&no_counterpart.st, target, &length, e9, 4), message);

    Conv direct(&toy1_desc, &toy2_desc);
    // Sets a direct mapping between the two encodings, so this failure comes from toy_inc_to_inc.
    direct.st.inc_to_inc = toy_inc_to_inc;
    const inc_t n[1] = {'n'};
    EXPECT_DEATH(incs_to_incs(&direct.st, target, &length, n, 4), message);
}

TEST_F(EngineContractDeathTest, HexFormNeedsOneTargetCodePerUnit) {
    // A copy, so that the shared toy descriptor stays intact for other tests. Conv keeps only a
    // pointer to it, so the copy must live as long as the conversion is used.
    encoding_desc wide_codes = toy1_desc;
    // Stores one code but reports 8 bytes, as if the unit had become two codes. The lambda
    // captures nothing, which lets it convert to the plain function pointer of the slot.
    wide_codes.ucs4_to_inc = [](inc_t *code, const uint32_t *ucs4, int32_t) -> int32_t {
        *code = ucs4[0];
        return 8;
    };
    Conv c(&toy1_desc, &wide_codes);
    inc_t codes[6];
    uint32_t length = 0;
    const unsigned char byte = 0x41;
    const std::string message =
        assertion("policies", "replace_with_hex_string", "len == sizeof\\(unsigned\\)");
    EXPECT_DEATH(replace_with_hex_string(&c.st, codes, &length, &byte, 1, HEX_KIND_ILLEGAL),
                 message);
    EXPECT_DEATH(replace_with_hex_string(&c.st, codes, &length, &byte, 0, HEX_KIND_ILLEGAL),
                 message)
        << "the prefix is mapped before the count is looked at";
}

TEST_F(EngineContractDeathTest, BufferMustFitTheGatheringRoom) {
    // 2,100 two-byte codes (4,200 bytes) outgrow what any buffer of the engine can write.
    Conv c(&toy1_desc, &toy2_desc);
    const std::vector<inc_t> codes(2100, 0xB0A1);
    // The caller's room of 5,000 bytes is more than the 4,200 needed, so running out of it cannot
    // be the cause. What gives out is the smaller gathering room inside the engine.
    std::vector<char> out(5000);
    char *pos = out.data();
    uint32_t left = static_cast<uint32_t>(out.size());
    // The length argument is in bytes of codes, 2,100 * 4 = 8,400, not in bytes of output.
    EXPECT_DEATH(generic_output_str(&c.st, codes.data(), static_cast<uint32_t>(codes.size() * 4),
                                    &pos, &left),
                 assertion("output_stage", "generic_output_str",
                           "used >= 0 \\|\\| gather_room == room \\|\\| st->_errno != E2BIG"));
}

// Both sides use the same descriptor, which the conversion itself accepts. The breach appears only
// when a flush finds a compose code still held.
TEST_F(EngineContractDeathTest, FlushOfComposeCodesNeedsTwoDescriptors) {
    static const comp_entry table[] = {{{'A', 'B'}, 2, 'Z'}};
    Conv c(&toy1_desc, &toy1_desc);
    c.set_table(table, 1, COMP_DIR_COMPOSE);
    ASSERT_EQ(c.convert("A", 8).consumed, 1u);
    // Confirms that the A is waiting, since a flush with nothing held would not show the breach.
    // The length counts codes, not bytes.
    ASSERT_EQ(c.st.comp_buf_len, 1u);
    EXPECT_DEATH(c.flush(8),
                 assertion("generic_iconv", "[A-Za-z_]+", "st->from_enc != st->to_enc"));
}

} // namespace

// The open checks the record it is given; the messages carry the expressions word for word.
TEST(EngineOpenDeathTest, ContractBreachesNameTheExpression) {
    // This test has no fixture, so it selects the death test style itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Puts a backslash before every character with a meaning in regular expressions. Unescaped,
    // the || in these expressions would be read as alternation and let other messages match.
    auto escaped = [](const std::string &s) {
        std::string out;
        for (char ch : s) {
            if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) out += '\\';
            out += ch;
        }
        return out;
    };
    auto message = [&](const std::string &expr) {
        return assertion("generic_iconv", "_generic_iconv_open", escaped(expr));
    };
    EXPECT_DEATH(_generic_iconv_open(nullptr),
                 message("st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL"));

    Conv opened_twice(&toy1_desc, &toy2_desc);
    // Only its address matters: any non-null pointer makes the record look as if it had been
    // opened already.
    int udata = 0;
    opened_twice.st.to_enc_udata = &udata;
    EXPECT_DEATH(_generic_iconv_open(&opened_twice.st),
                 message("st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL"));
    // Must be null again before the scope ends, because the destructor of Conv would pass the
    // address of a local variable to std::free.
    opened_twice.st.to_enc_udata = nullptr;

    Conv both_wide(&toy1_desc, &toy2_desc);
    both_wide.st.from_wchar = both_wide.st.to_wchar = 1;
    EXPECT_DEATH(_generic_iconv_open(&both_wide.st), message("!st->from_wchar || !st->to_wchar"));

    // The missing reader matters only once from_wchar is set, as the assertion looks at the slot
    // just in that case. The writer below follows the same pattern with to_wchar.
    Conv no_wide_reader(&toy1_desc, &toy2_desc);
    no_wide_reader.st.from_wchar = 1;
    EXPECT_DEATH(_generic_iconv_open(&no_wide_reader.st),
                 message("st->from_wchar? (NULL != st->from_enc->read_wchar): 1"));

    Conv no_wide_writer(&toy1_desc, &toy2_desc);
    no_wide_writer.st.to_wchar = 1;
    EXPECT_DEATH(_generic_iconv_open(&no_wide_writer.st),
                 message("st->to_wchar? (NULL != st->to_enc->output_wchar): 1"));
}
