// The hex-form matcher on its own, codes in and verdicts out, and the order that the pending
// codes keep whatever moves them between their two buffers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encodings/encoding_common.h"
#include "generic_iconv/hex_restore.h"
#include "generic_iconv/pending_codes.h"

namespace {

// Exercises the matcher and the pending-code buffers directly, without running a conversion. ASCII
// text becomes one code per char and goes to match_hex_form or hex_unformable_len, and tables hold
// the expected verdicts. The prefixes to look for travel in a HexForms, built by hand here or by
// hex_forms_of from a state's flags. The last test fills both buffers of one state, moves codes
// between them and reads them back after each step.
std::vector<inc_t> codes_of(const std::string &text) {
    return std::vector<inc_t>(text.begin(), text.end());
}

// Turns a verdict into a word, so that a failed EXPECT_STREQ prints "partial" rather than a
// number. The "?" after the switch is for a value outside the three enumerators.
const char *kind_name(HexMatchKind k) {
    switch (k) {
    case HexMatchKind::complete:
        return "complete";
    case HexMatchKind::partial:
        return "partial";
    case HexMatchKind::mismatch:
        return "mismatch";
    }
    return "?";
}

const HexForms BOTH = {GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX, GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
                       ascii_hex_to_int};
// A null prefix turns its form off: NI--41 is complete under BOTH but fails at its first code
// here, with 0 fitting.
const HexForms ILLEGAL_ONLY = {GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX, nullptr, ascii_hex_to_int};
const HexForms NON_ID_ONLY = {nullptr, GENERIC_NON_ID_UCS4_REPLACE_PREFIX, ascii_hex_to_int};

TEST(HexMatch, VerdictAndFittingCodes) {
    struct Case {
        const HexForms *forms;
        std::string in;
        HexMatchKind kind;
        // How many codes from the start agree with a form: IL--9G holds up to the 9, so 5, and a
        // complete form counts 6. Empty input is partial with 0, because codes still to come could
        // make a form.
        uint32_t fitting;
    };
    using enum HexMatchKind;
    const Case cases[] = {
        {&BOTH, "", partial, 0},
        {&BOTH, "I", partial, 1},
        {&BOTH, "IL--C", partial, 5},
        {&BOTH, "IL--C9", complete, 6},
        {&BOTH, "IL--c9", complete, 6},
        {&BOTH, "IL--C9IL", complete, 6}, // what follows a form is not looked at
        {&BOTH, "NI--41", complete, 6},
        {&BOTH, "x", mismatch, 0},
        {&BOTH, "il--C9", mismatch, 0},
        {&BOTH, "IL-_C9", mismatch, 3},
        {&BOTH, "IL--G9", mismatch, 4},
        {&BOTH, "IL--9G", mismatch, 5},
        {&BOTH, "INI", mismatch, 1},
        {&ILLEGAL_ONLY, "NI--41", mismatch, 0},
        {&NON_ID_ONLY, "IL--C9", mismatch, 0},
        {&NON_ID_ONLY, "NI-", partial, 3},
    };
    for (const Case &k : cases) {
        const std::vector<inc_t> codes = codes_of(k.in);
        const HexMatch m =
            match_hex_form(*k.forms, codes.data(), static_cast<uint32_t>(codes.size()));
        EXPECT_STREQ(kind_name(m.kind), kind_name(k.kind)) << '"' << k.in << '"';
        EXPECT_EQ(m.fitting, k.fitting) << '"' << k.in << '"';
    }
}

// The first code alone picks the prefix. XB--0F would be a whole form under the second prefix, but
// its X already chose the first, so the B is a mismatch after 1 fitting code.
TEST(HexMatch, IllegalPrefixWinsWhenBothBeginAlike) {
    static const uint32_t illegal[4] = {'X', 'A', '-', '-'};
    static const uint32_t non_id[4] = {'X', 'B', '-', '-'};
    const HexForms forms = {illegal, non_id, ascii_hex_to_int};
    const std::vector<inc_t> xa = codes_of("XA--0F");
    const std::vector<inc_t> xb = codes_of("XB--0F");
    EXPECT_EQ(match_hex_form(forms, xa.data(), 6).kind, HexMatchKind::complete);
    const HexMatch m = match_hex_form(forms, xb.data(), 6);
    EXPECT_EQ(m.kind, HexMatchKind::mismatch);
    EXPECT_EQ(m.fitting, 1u);
}

TEST(HexMatch, UnformableLeadingCodes) {
    struct Case {
        std::string pending;
        uint32_t unformable;
    };
    const Case cases[] = {
        {"x", 1},    {"xIL", 1},   // the rest still begins a form
        {"III", 2},  {"IL-I", 3},  // the last I begins one again
        {"IL-x", 4}, {"IL--Cx", 6} // nothing after the first code does
    };
    for (const Case &k : cases) {
        const std::vector<inc_t> codes = codes_of(k.pending);
        EXPECT_EQ(hex_unformable_len(BOTH, codes.data(), static_cast<uint32_t>(codes.size())),
                  k.unformable)
            << k.pending;
    }
}

// The prefixes read back are the source's own (copies here, to tell them from the writer's).
TEST(HexMatch, FormsFollowTheFlagsWithTheSourcesPrefixes) {
    static constexpr uint32_t illegal[4] = {0x49, 0x4C, 0x2D, 0x2D};
    static constexpr uint32_t non_id[4] = {0x4E, 0x49, 0x2D, 0x2D};
    iconv_state st{};
    encoding_desc from{};
    from.illegal_prefix = illegal;
    from.non_id_prefix = non_id;
    from.hex_to_int = ascii_hex_to_int;
    st.from_enc = &from;
    const uint32_t flag_sets[] = {0, ILLEGAL_FROM_HEX, NON_ID_FROM_HEX,
                                  ILLEGAL_FROM_HEX | NON_ID_FROM_HEX};
    for (uint32_t flags : flag_sets) {
        st.flags = flags;
        const HexForms forms = hex_forms_of(&st);
        // Pointers are compared here, not the codes behind them, so equal codes at another address
        // would fail.
        EXPECT_EQ(forms.illegal_prefix, (flags & ILLEGAL_FROM_HEX) ? illegal : nullptr) << flags;
        EXPECT_EQ(forms.non_id_prefix, (flags & NON_ID_FROM_HEX) ? non_id : nullptr) << flags;
        // The digit reader is set even when no flag asks for a form.
        EXPECT_EQ(forms.hex_to_int, &ascii_hex_to_int);
    }
}

// Every pending code in input order, comp_buf's first.
std::string pending_text(const iconv_state &st) {
    std::string s;
    for (uint32_t i = 0; i < pending_len(&st); ++i)
        s += static_cast<char>(pending_at(&st, i));
    return s;
}

TEST(PendingCodes, MovesKeepInputOrder) {
    iconv_state st{};
    const std::vector<inc_t> ab = codes_of("AB");
    const std::vector<inc_t> cd = codes_of("CD");
    // A and B go to comp_buf, C and D to hex_buf; comp_buf counts as the earlier input.
    pending_push_compose(&st, ab.data(), 2);
    pending_push_hex(&st, cd.data(), 2);
    EXPECT_EQ(pending_text(st), "ABCD");

    pending_compose_to_hex(&st); // A and B go back ahead of C, not behind D
    EXPECT_EQ(pending_compose_len(&st), 0u);
    EXPECT_EQ(pending_text(st), "ABCD");

    // Takes the three oldest codes, so comp_buf holds ABC and hex_buf only D.
    pending_hex_to_compose(&st, 3);
    EXPECT_EQ(pending_compose_len(&st), 3u);
    EXPECT_EQ(pending_text(st), "ABCD");

    pending_take(&st, 2); // within comp_buf
    EXPECT_EQ(pending_text(st), "CD");
    pending_take(&st, 2); // across into hex_buf
    EXPECT_EQ(pending_text(st), "");
    EXPECT_EQ(st.hex_buf_len, 0);
}

} // namespace
