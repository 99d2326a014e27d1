#include "host/encoding_alias.h"

#include <algorithm>

namespace icv {

namespace {

struct Alias {
    std::string_view alias; // upper case
    std::string_view canonical;
    bool source_only;
};

// The names mean what they mean to the peers (the C library, ICU, Python): CP949 and its other
// names are the code page with the euro and registered signs (0xA2E6, 0xA2E7); MS-CP949, the
// table without them, is named by its module alone.
// EUC-KR is a subset of CP949 on input: every valid EUC-KR sequence reads as the same character
// through the CP949 reader, so an EUC-KR file converts correctly (and a file labelled EUC-KR that
// in truth holds CP949's extended syllables converts too, as browsers read it). It reads with
// CP949's table, as the peers read EUC-KR: KS X 1001:1998 added the euro and registered signs at
// 0xA2E6 and 0xA2E7. As a target it would be wrong: CP949 output holds extended syllables that an
// EUC-KR reader rejects. So the alias names the input only.
constexpr Alias ALIASES[] = {
    {"UHC", "CP949", false},   {"WINDOWS-949", "CP949", false}, {"MS949", "CP949", false},
    {"EUC-KR", "CP949", true}, {"UTF8", "UTF-8", false},
};

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

} // namespace

std::optional<NameWithSuffixes> split_suffixes(std::string_view given) {
    NameWithSuffixes result;
    auto slashes = given.find("//");
    result.name = std::string(given.substr(0, slashes));
    if (slashes == std::string_view::npos) return result;
    std::string_view rest = given.substr(slashes + 2);
    // Suffixes are separated by "//" or ","; an empty one ("UTF-8//") means nothing.
    while (!rest.empty()) {
        size_t end = std::min(rest.find("//"), rest.find(','));
        std::string_view suffix = rest.substr(0, end);
        if (same_ignoring_case(suffix, "IGNORE"))
            result.ignore = true;
        else if (same_ignoring_case(suffix, "TRANSLIT"))
            result.translit = true;
        else if (!suffix.empty())
            return std::nullopt;
        if (end == std::string_view::npos) break;
        rest = rest.substr(end + (rest.compare(end, 2, "//") == 0 ? 2 : 1));
    }
    return result;
}

ResolvedName resolve_encoding_name(std::string_view name,
                                   const std::vector<EncodingPair> &available) {
    for (const Alias &a : ALIASES)
        if (same_ignoring_case(name, a.alias)) return {std::string(a.canonical), a.source_only};
    for (const EncodingPair &pair : available)
        for (const std::string &known : {pair.from, pair.to})
            if (same_ignoring_case(name, known)) return {known, false};
    for (const Alias &a : ALIASES)
        if (same_ignoring_case(name, a.canonical)) return {std::string(a.canonical), false};
    return {std::string(name), false};
}

std::vector<std::string_view> aliases_of(std::string_view canonical) {
    std::vector<std::string_view> names;
    for (const Alias &a : ALIASES)
        if (a.canonical == canonical) names.push_back(a.alias);
    return names;
}

} // namespace icv
