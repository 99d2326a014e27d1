// The counts of valid UTF-8, eight bytes at a time, against a count of one character at a time,
// for every start and length of a text of all the kinds of characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text_stats.h"

namespace icv {
namespace {

struct Char {
    std::string bytes;
    uint32_t value;
};

TEST(TextStats, EightBytesAtATimeCountAsOneCharacterAtATime) {
    CharacterKinds kinds;
    for (uint32_t c = 0xAC00; c <= 0xD7A3; ++c)
        kinds.kind[c] = KIND_HANGUL | (c % 3 ? KIND_EXTENDED : 0);
    for (uint32_t c = 0xF700; c <= 0xF7BB; ++c)
        kinds.kind[c] = KIND_USER_DEFINED;
    const std::vector<Char> alphabet = {
        {"a", 'a'},
        {" ", ' '},
        {"\xC3\xA9", 0xE9},
        {"\xEA\xB0\x80", 0xAC00},      // a syllable
        {"\xEA\xB0\x81", 0xAC01},      // one counted as extended here
        {"\xED\x9E\xA3", 0xD7A3},      // the last syllable
        {"\xED\x9E\xA4", 0xD7A4},      // past it
        {"\xEF\x9C\x80", 0xF700},      // user-defined
        {"\xEF\x9E\xBC", 0xF7BC},      // past them
        {"\xE4\xB8\x80", 0x4E00},      // a Han character
        {"\xF0\x9F\x98\x80", 0x1F600}, // four bytes
    };
    std::vector<Char> text;
    for (size_t i = 0; i < 97; ++i)
        text.push_back(alphabet[(i * 7 + i / 5) % alphabet.size()]);
    for (size_t from = 0; from < text.size(); ++from)
        for (size_t to = from; to <= text.size(); to += 3) {
            std::string bytes;
            TextStats want;
            for (size_t i = from; i < to; ++i) {
                bytes += text[i].bytes;
                ++want.chars;
                want.non_ascii += text[i].value >= 0x80;
                uint8_t kind = text[i].value < 0x10000 ? kinds.kind[text[i].value] : 0;
                want.hangul += kind & KIND_HANGUL ? 1 : 0;
                want.extended += kind & KIND_EXTENDED ? 1 : 0;
                want.user_defined += kind & KIND_USER_DEFINED ? 1 : 0;
            }
            TextStats got;
            count_utf8(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), kinds,
                       got);
            ASSERT_EQ(got.chars, want.chars) << from << ".." << to;
            ASSERT_EQ(got.non_ascii, want.non_ascii) << from << ".." << to;
            ASSERT_EQ(got.hangul, want.hangul) << from << ".." << to;
            ASSERT_EQ(got.extended, want.extended) << from << ".." << to;
            ASSERT_EQ(got.user_defined, want.user_defined) << from << ".." << to;
        }
}

} // namespace
} // namespace icv
