// Korean text for the host tests, line by line in UTF-8 and in CP949: the tests' Korean text
// (tests/support), with CP949 made by the C library's converter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace icv_test {

struct KoreanLines {
    // The same messages; only those that hold Hangul and that the C library converts to CP949
    // and back unchanged (no euro or registered sign, which the module reads differently).
    std::vector<std::string> utf8;
    std::vector<std::string> cp949;
};

// The lines of at least `min_bytes` of UTF-8 text, less those left out above.
KoreanLines korean_lines(size_t min_bytes);

// The lines, each with a line end.
std::string joined(const std::vector<std::string> &lines);

} // namespace icv_test
