// The transliteration library as the engine calls it: loaded by path, "transliterate" looked up,
// called with one character and the room of the engine's buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "encodings/MS-CP949.h"
#include "generic_iconv/generic_iconv.h"

namespace {

constexpr uint32_t CANARY = 0xDEADBEEF;

translit_fn_t library_function() {
    static void *handle = dlopen(ICV_TRANSLIT_PATH, RTLD_LAZY);
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<translit_fn_t>(dlsym(handle, "transliterate"));
}

struct Outcome {
    uint32_t result;
    std::vector<uint32_t> units; // what it wrote, as its length says
    bool length_set;
    bool length_fits; // a multiple of 4 within the room
    bool beyond_room; // wrote before the buffer or past its agreed room
    bool wrote_without_result;
};

// One call with exactly TRANSLIT_BUF_UNITS units of room, canaries on both sides.
Outcome transliterate(const std::vector<uint32_t> &units, int32_t units_length) {
    uint32_t room[TRANSLIT_BUF_UNITS + 2];
    for (uint32_t &u : room)
        u = CANARY;
    uint32_t len = CANARY;
    Outcome o{};
    o.result = library_function()(room + 1, &len, units.data(), units_length);
    o.length_set = len != CANARY;
    o.beyond_room = room[0] != CANARY || room[TRANSLIT_BUF_UNITS + 1] != CANARY;
    o.length_fits = len % 4 == 0 && len <= 4 * TRANSLIT_BUF_UNITS;
    if (o.result != 0 && o.length_fits) o.units.assign(room + 1, room + 1 + len / 4);
    for (uint32_t i = 1; i <= TRANSLIT_BUF_UNITS && o.result == 0; ++i)
        o.wrote_without_result |= room[i] != CANARY;
    return o;
}

Outcome transliterate(uint32_t c) {
    return transliterate({c}, 4);
}

std::vector<uint32_t> text(const char16_t *s) {
    std::vector<uint32_t> v;
    for (; *s != 0; ++s)
        v.push_back(*s);
    return v;
}

bool in_cp949(uint32_t c) {
    inc_t code;
    return ucs4_to_cp949_inc(&code, &c, 4) == 4;
}

TEST(TranslitLibrary, ExportsTheFunction) {
    ASSERT_NE(library_function(), nullptr) << ICV_TRANSLIT_PATH << ": " << dlerror();
}

struct Substitution {
    uint32_t from;
    const char16_t *to;
};

// A few of each family, among them the characters the table was made for.
TEST(TranslitLibrary, SubstitutesOfEachFamily) {
    const Substitution cases[] = {
        // Chosen: signs spelled out, bullets, spaces, dashes and minus signs, jamo fillers.
        {0x20AC, u"EUR"},
        {0x00AE, u"(R)"},
        {0x00A9, u"(C)"},
        {0x2022, u"\u00B7"},
        {0x1680, u" "},
        {0x200B, u""},
        {0x2013, u"-"},
        {0x2212, u"-"},
        {0x2014, u"\u2015"},
        {0x2E3B, u"\u2015\u2015\u2015"},
        {0x301C, u"\uFF5E"},
        {0x1160, u""},
        // The fullwidth form that CP949 has in place of the character.
        {0x20A9, u"\uFFE6"},
        {0x00A5, u"\uFFE5"},
        // Compatibility decompositions, with their characters that CP949 lacks substituted.
        {0x00A0, u" "},
        {0x2003, u" "},
        {0xFB01, u"fi"},
        {0x246F, u"16"},
        {0x2488, u"1."},
        {0x321D, u"(\uC624\uC804)"},
        {0x1D400, u"A"},
        {0x2011, u"-"},
        {0xFE58, u"\u2015"},
        {0xFFA1, u"\u3131"},
        // Conjoining jamo: initial, final, medial, by decomposition and by name.
        {0x1100, u"\u3131"},
        {0x11A8, u"\u3131"},
        {0x1161, u"\u314F"},
        {0x11A1, u"\u318E"},
        {0xA964, u"\u313A"},
    };
    for (const Substitution &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.from);
        const Outcome o = transliterate(c.from);
        EXPECT_EQ(o.result, 1u);
        EXPECT_EQ(o.units, text(c.to));
        EXPECT_FALSE(o.beyond_room);
    }
}

// No substitute: nothing written, not even the length, and the result 0.
TEST(TranslitLibrary, NoneForOthers) {
    struct Case {
        const char *what;
        std::vector<uint32_t> units;
        int32_t units_length;
    };
    const Case cases[] = {
        {"an emoji", {0x1F600}, 4},
        {"a letter with an accent", {0x00E9}, 4},
        {"a jamo cluster without a letter", {0x1113}, 4},
        {"a character CP949 has", {0xAC00}, 4},
        {"ASCII", {'A'}, 4},
        {"the last code point", {0x10FFFF}, 4},
        {"beyond Unicode", {0xFFFFFFFF}, 4},
        {"two characters", {0x20AC, 0x20AC}, 8},
        {"part of a unit", {0x20AC}, 2},
        {"no units", {0x20AC}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = transliterate(c.units, c.units_length);
        EXPECT_EQ(o.result, 0u);
        EXPECT_FALSE(o.length_set);
        EXPECT_FALSE(o.wrote_without_result);
        EXPECT_FALSE(o.beyond_room);
    }
}

// Over every code point: a substitute fits the room that the engine gives and is made of
// characters that MS-CP949 has, and only a character that MS-CP949 lacks has one.
TEST(TranslitLibrary, EverySubstituteFitsTheRoomAndStaysInCp949) {
    uint32_t substituted = 0;
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        const Outcome o = transliterate(c);
        ASSERT_FALSE(o.beyond_room) << std::hex << c;
        if (o.result == 0) {
            ASSERT_FALSE(o.length_set || o.wrote_without_result) << std::hex << c;
            continue;
        }
        ++substituted;
        ASSERT_FALSE(in_cp949(c)) << std::hex << c;
        ASSERT_TRUE(o.length_set && o.length_fits) << std::hex << c;
        for (uint32_t unit : o.units)
            ASSERT_TRUE(in_cp949(unit)) << std::hex << c << " gives " << unit;
    }
    EXPECT_GT(substituted, 2000u);
}

std::vector<std::string> command_lines(const std::string &command) {
    std::vector<std::string> lines;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return {"<command failed>"};
    char buf[1024];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    if (pclose(p) != 0) lines.insert(lines.begin(), "<command failed>");
    return lines;
}

TEST(TranslitLibrary, ExportsOnlyTransliterateAndNeedsOnlyTheCLibrary) {
    std::set<std::string> names;
    for (const std::string &line :
         command_lines(std::string("nm -D --defined-only '") + ICV_TRANSLIT_PATH + "'")) {
        ASSERT_NE(line, "<command failed>");
        const std::string name = line.substr(line.rfind(' ') + 1);
        names.insert(name.substr(0, name.find('@')));
    }
    EXPECT_EQ(names, std::set<std::string>{"transliterate"});
    if (std::string(ICV_SANITIZE_BUILD) != "")
        GTEST_SKIP() << "a sanitizer build links its run-time library";
    for (const std::string &line :
         command_lines(std::string("readelf -d '") + ICV_TRANSLIT_PATH + "'")) {
        ASSERT_NE(line, "<command failed>");
        if (line.find("(NEEDED)") == std::string::npos) continue;
        EXPECT_NE(line.find("[libc.so.6]"), std::string::npos) << line;
    }
}

} // namespace
