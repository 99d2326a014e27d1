/*
 * Builds Korean test text by joining shipped lines with the messages parsed out of the gettext
 * catalogues found on the machine. The lines are gathered once, each catalogue's bytes passing
 * through the parser, and every request for text then cycles through that cached list.
 */
#include "tests/support/korean_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace icv_test {

namespace {

constexpr uint32_t MO_MAGIC = 0x950412de;
constexpr uint32_t MO_MAGIC_SWAPPED = 0xde120495;

} // namespace

std::vector<std::string> mo_translations(const std::string &mo) {
    auto word = [&](size_t offset, bool swapped) -> uint32_t {
        // Reading past the end yields 0, so a file under four bytes fails the magic check and one
        // cut off before the count gives no strings.
        if (offset + 4 > mo.size()) return 0;
        uint32_t w;
        std::memcpy(&w, mo.data() + offset, 4);
        return swapped ? __builtin_bswap32(w) : w;
    };
    uint32_t magic = word(0, false);
    if (magic != MO_MAGIC && magic != MO_MAGIC_SWAPPED) return {};
    bool swapped = magic == MO_MAGIC_SWAPPED;
    uint32_t count = word(8, swapped);
    uint32_t table = word(16, swapped); // the translations' lengths and offsets
    std::vector<std::string> strings;
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry is a length word, then an offset word: with the table at 100, entry 2 lies at
        // 116 and 120.
        uint32_t length = word(table + 8 * size_t{i}, swapped);
        uint32_t offset = word(table + 8 * size_t{i} + 4, swapped);
        // One entry reaching past the end discards the whole catalogue, including strings already
        // collected.
        if (size_t{offset} + length > mo.size()) return {};
        std::string text = mo.substr(offset, length);
        if (i == 0 && text.find("Content-Type:") != std::string::npos) {
            if (text.find("charset=UTF-8") == std::string::npos) return {};
            continue;
        }
        // Plural forms are separated by NULs.
        size_t start = 0;
        // "a", NUL, "b" yields "a" here and "b" after the loop; a text without NUL is pushed whole
        // there.
        for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
            strings.push_back(text.substr(start, nul - start));
        strings.push_back(text.substr(start));
    }
    return strings;
}

namespace {

// One line per message, the shipped lines first.
std::vector<std::string> korean_lines() {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::ifstream shipped(ICV_TEST_KOREAN_LINES);
    for (std::string line; std::getline(shipped, line);)
        lines.push_back(line);
    // Checked before the catalogues are added, so their messages cannot hide an empty shipped
    // file.
    if (lines.empty()) ADD_FAILURE() << "no lines in " ICV_TEST_KOREAN_LINES;
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a missing directory gives an empty range instead of an exception.
    for (const auto &entry : fs::directory_iterator("/usr/share/locale/ko/LC_MESSAGES", ec))
        if (entry.path().extension() == ".mo") files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the text repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        for (std::string msg : mo_translations(data.str())) {
            if (msg.empty()) continue;
            std::replace(msg.begin(), msg.end(), '\n', ' ');
            lines.push_back(std::move(msg));
        }
    }
    return lines;
}

} // namespace

std::string korean_text_utf8(size_t min_bytes) {
    static const std::vector<std::string> lines = korean_lines();
    std::string out;
    // The inner check stops at the line that reaches the size: lines "abc" and "de" with 10 bytes
    // asked give 4, 7, then 11 bytes. Without lines the outer loop would never end.
    while (out.size() < min_bytes && !lines.empty())
        for (size_t i = 0; i < lines.size() && out.size() < min_bytes; ++i)
            out += lines[i] + '\n';
    return out;
}

} // namespace icv_test
