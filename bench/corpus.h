// The CP949 inputs of the benchmark cases, built at run time and kept for the life of the
// process. Every corpus is made of characters from the common repertoire (cp949_repertoire.h).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace bench {

// Each large corpus is its text repeated whole until it is at least this long.
inline constexpr size_t CORPUS_MIN_BYTES = size_t(16) << 20;

// The pair inserted as illegal input. The module's reader accepts it and then finds no mapping;
// the C library rejects it at the lead byte, and ICU takes both bytes as one illegal sequence
// (0x81 0x0A would not do: ICU keeps the line feed, the module drops it with the pair).
inline constexpr unsigned char illegal_pair[2] = {0xA2, 0xF0};

// One illegal pair in every this many characters.
inline constexpr size_t ILLEGAL_EVERY = 100;

struct Corpus {
    std::vector<unsigned char> bytes;
    std::string note; // where the text came from
};

const Corpus &korean_text();     // translated messages of the Korean catalogues
const Corpus &ascii_text();      // the catalogues' English originals, ASCII only
const Corpus &ksx1001_hangul();  // the 2,350 KS X 1001 Hangul syllables in code order
const Corpus &extended_hangul(); // the 8,822 extended Hangul syllables in code order
const Corpus &illegal_mix();     // the Korean text with one character in 100 an illegal pair
const Corpus &nul_bytes();       // nothing but NUL bytes
const Corpus &alternating();     // one ASCII letter, one KS X 1001 Hangul syllable, and so on

// The same text in UTF-8, for the cases from UTF-8 to CP949. `c` is one of the corpora above,
// made of the common repertoire only.
const Corpus &as_utf8(const Corpus &c);
// UTF-8 text with its Hangul syllables decomposed into conjoining jamo.
const Corpus &as_nfd(const Corpus &c);

// The longest start of `c` of at most `max_len` bytes that ends at a character boundary.
std::span<const unsigned char> corpus_prefix(const Corpus &c, size_t max_len);

// Consecutive pieces of the Korean text of at most `max_len` bytes, each cut at a character
// boundary, as many as `count`.
struct StringPool {
    std::vector<unsigned char> bytes;
    std::vector<std::span<const unsigned char>> strings;
};
const StringPool &short_strings(size_t max_len, size_t count);
// The same, cut from the Korean text in UTF-8.
const StringPool &short_utf8_strings(size_t max_len, size_t count);

} // namespace bench
