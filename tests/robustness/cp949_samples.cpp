/*
 * Builds the CP949 inputs that the tests feed to converters. One path draws random byte strings
 * piece by piece, with every choice taken from the caller's generator, so the same seed and limit
 * repeat a string under the same standard library. The other converts UTF-8 text through the C
 * library one line at a time. Neither keeps state between calls.
 */
#include "tests/robustness/cp949_samples.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

unsigned pick(std::mt19937 &rng, unsigned lo, unsigned hi) {
    // Both bounds are inclusive, and `lo` must not exceed `hi`.
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
}

// A second byte that the lead byte's class accepts: ASCII letters and 0x81..0xFE after leads up
// to 0xC6 (the extended area, when `extended`), 0xA1..0xFE after the others.
char trail(std::mt19937 &rng, bool extended) {
    if (!extended) return static_cast<char>(pick(rng, 0xA1, 0xFE));
    switch (pick(rng, 0, 2)) {
    case 0:
        return static_cast<char>(pick(rng, 0x41, 0x5A));
    case 1:
        return static_cast<char>(pick(rng, 0x61, 0x7A));
    default:
        // Stops at 0xA0 because, from lead 0xA1 on, a higher second byte would land in the KS X
        // 1001 area.
        return static_cast<char>(pick(rng, 0x81, 0xA0));
    }
}

// A second byte that no lead accepts.
char bad_trail(std::mt19937 &rng) {
    static const unsigned char bad[] = {0x00, 0x0A, 0x20, 0x30, 0x40, 0x5B,
                                        0x60, 0x7B, 0x7F, 0x80, 0xFF};
    return static_cast<char>(bad[pick(rng, 0, std::size(bad) - 1)]);
}

} // namespace

std::string random_cp949(std::mt19937 &rng, size_t max_chars) {
    std::string s;
    const size_t chars = pick(rng, 0, static_cast<unsigned>(max_chars));
    for (size_t i = 0; i < chars; ++i) {
        // The thresholds are cumulative percentages: 30 to 51, for example, gives KS X 1001 a 22%
        // share.
        const unsigned w = pick(rng, 0, 99);
        if (w < 30) {
            s += static_cast<char>(pick(rng, 0, 20) == 0 ? '\n' : pick(rng, 0x20, 0x7E));
        } else if (w < 52) { // KS X 1001
            unsigned lead;
            do
                lead = pick(rng, 0xA1, 0xFD);
            while (lead == 0xC9);
            s += static_cast<char>(lead);
            s += trail(rng, false);
        } else if (w < 70) { // extended Hangul
            const unsigned lead = pick(rng, 0x81, 0xC6);
            s += static_cast<char>(lead);
            // Leads up to 0xA0 have no KS X 1001 rows, so they may also take 0xA1..0xFE.
            s += lead <= 0xA0 && pick(rng, 0, 1) ? static_cast<char>(pick(rng, 0xA1, 0xFE))
                                                 : trail(rng, true);
        } else if (w < 75) { // user-defined rows
            s += static_cast<char>(pick(rng, 0, 1) ? 0xC9 : 0xFE);
            s += trail(rng, false);
        } else if (w < 78) {
            s += "\xA2";
            s += static_cast<char>(pick(rng, 0, 1) ? 0xE6 : 0xE7);
        } else if (w < 82) { // leads 0x80 and 0xFF
            s += static_cast<char>(pick(rng, 0, 1) ? 0x80 : 0xFF);
            s += static_cast<char>(pick(rng, 0x00, 0xFF));
        } else if (w < 90) { // illegal pairs
            const unsigned lead = pick(rng, 0x81, 0xFE);
            s += static_cast<char>(lead);
            // Letters are valid second bytes only up to lead 0xC6, so 0xC7 0x41 is illegal.
            s += lead >= 0xC7 && pick(rng, 0, 2) == 0 ? static_cast<char>(pick(rng, 0x41, 0x5A))
                                                      : bad_trail(rng);
        } else if (w < 96) {
            s += static_cast<char>(pick(rng, 0x00, 0xFF));
        } else {
            // Appended as a char, since an empty C string would add nothing.
            s += '\0';
        }
    }
    // Comes on top of `max_chars`: a limit of 40 allows 81 bytes.
    if (pick(rng, 0, 9) == 0) s += static_cast<char>(pick(rng, 0x80, 0xFF));
    return s;
}

std::string to_cp949_by_peer(const std::string &utf8) {
    std::string out;
    std::istringstream lines(utf8);
    for (std::string line; std::getline(lines, line);) {
        // Converting line by line confines a failure to its own line. getline strips the line
        // feed, so it is put back, even after an unterminated last line.
        const icv_test::LibcResult r = icv_test::libc_iconv("CP949", "UTF-8", line + "\n");
        if (r.available && r.err == 0) out += r.out;
    }
    return out;
}
