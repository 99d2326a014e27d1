/*
 * Cuts Korean UTF-8 text into lines, drops those that do not survive the way to CP949 and back,
 * and keeps the two forms of a line at the same index of two vectors.
 */
#include "korean_lines.h"

#include <sstream>

#include "tests/support/korean_text.h"
#include "tests/support/libc_iconv.h"

namespace icv_test {

KoreanLines korean_lines(size_t min_bytes) {
    KoreanLines lines;
    std::istringstream text(korean_text_utf8(min_bytes));
    LibcIconv to_cp949("CP949", "UTF-8");
    LibcIconv to_utf8("UTF-8", "CP949");
    for (std::string line; std::getline(text, line);) {
        if (line.find("\xE2\x82\xAC") != std::string::npos ||
            line.find("\xC2\xAE") != std::string::npos)
            continue;
        bool hangul = false;
        // Hangul syllables, U+AC00 to U+D7A3, start with a lead byte from 0xEA to 0xED, a value
        // that no continuation byte has. Writing i + 1 < size keeps an empty line from wrapping.
        for (size_t i = 0; i + 1 < line.size(); ++i)
            hangul = hangul || (static_cast<unsigned char>(line[i]) >= 0xEA &&
                                static_cast<unsigned char>(line[i]) <= 0xED);
        if (!hangul) continue;
        LibcResult cp949 = to_cp949.convert(line);
        if (cp949.err != 0 || to_utf8.convert(cp949.out).out != line) continue;
        lines.utf8.push_back(line);
        lines.cp949.push_back(cp949.out);
    }
    return lines;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

} // namespace icv_test
