/*
 * Compares two outputs byte for byte, printing where they part and a short hex window of each to
 * stderr, and rewrites the hex form of the corpus's illegal pair as U+FFFD, so that output in that
 * form can be compared with output holding the replacement character.
 */
#include "bench/output_check.h"

#include "bench/corpus.h"

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

void print_bytes(const char *label, const std::vector<unsigned char> &v, size_t from) {
    std::fprintf(stderr, "bench:   %-8s", label);
    for (size_t i = from; i < std::min(v.size(), from + 16); ++i)
        std::fprintf(stderr, " %02X", v[i]);
    std::fprintf(stderr, "\n");
}

// Each byte becomes IL-- and two hex digits, 0xAB giving IL--AB, so a pair takes 12 characters.
std::string hex_form(const unsigned char (&pair)[2]) {
    const char *digits = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : pair)
        s += std::string("IL--") + digits[b >> 4] + digits[b & 0xF];
    return s;
}

} // namespace

bool same_output(const std::string &case_name, const char *who, const char *reference,
                 const std::vector<unsigned char> &got,
                 const std::vector<unsigned char> &expected) {
    if (got == expected) return true;
    // When one output is a prefix of the other, mismatch stops at the shorter end: 10 bytes
    // against 12 that begin alike give at = 10.
    auto [g, e] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    size_t at = static_cast<size_t>(g - got.begin());
    std::fprintf(stderr,
                 "bench: %s: the output of %s differs from that of %s at byte %zu "
                 "(%zu bytes against %zu)\n",
                 case_name.c_str(), who, reference, at, got.size(), expected.size());
    // at is unsigned, so taking 4 from a smaller value would wrap round.
    size_t from = at < 4 ? 0 : at - 4;
    print_bytes(who, got, from);
    print_bytes(reference, expected, from);
    return false;
}

std::vector<unsigned char> hex_forms_to_replacement(const std::vector<unsigned char> &out) {
    static const std::string form = hex_form(illegal_pair);
    static const unsigned char replacement[] = {0xEF, 0xBF, 0xBD};
    std::vector<unsigned char> result;
    result.reserve(out.size());
    for (size_t i = 0; i < out.size();) {
        // The length test comes first and keeps std::equal from reading past the end.
        if (out.size() - i >= form.size() &&
            std::equal(form.begin(), form.end(), out.begin() + i)) {
            result.insert(result.end(), std::begin(replacement), std::end(replacement));
            i += form.size();
        } else {
            result.push_back(out[i++]);
        }
    }
    return result;
}

} // namespace bench
