/*
 * Builds the benchmark's inputs in layers. Message strings from the Korean catalogues are turned
 * into CP949 through the shared repertoire table, or replaced by generated text when there are
 * none, and each text is then repeated to full size. The UTF-8, decomposed and short-string forms
 * are derived from those results on request. Corpora and pools are built on first call and cached
 * in function-local statics, so references and spans to them stay valid. The caches of derived
 * forms are plain maps without a lock, so those functions have to be called from one thread at a
 * time.
 */
#include "bench/corpus.h"

#include "bench/cp949_repertoire.h"
#include "bench/mo_catalog.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

namespace bench {
namespace {

const char *const catalogue_dir = "/usr/share/locale/ko/LC_MESSAGES";

// Characters of a CP949 text made of the repertoire: a byte below 0x80 is one, any other byte
// leads a pair.
size_t char_length(unsigned char lead) {
    return lead < 0x80 ? 1 : 2;
}

// Decodes UTF-8 and appends the CP949 bytes of every character the repertoire has; the others
// (and NUL, which the one-shot conversion treats apart) are dropped and counted.
void append_as_cp949(const std::string &utf8, std::vector<unsigned char> &out, size_t &dropped) {
    const auto &code_of = common_repertoire().code_of;
    const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
    size_t n = utf8.size(), i = 0;
    while (i < n) {
        unsigned char b = s[i];
        uint32_t u;
        size_t len;
        if (b < 0x80) {
            u = b, len = 1;
        } else if (b >= 0xC2 && b < 0xE0 && i + 1 < n) {
            u = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu), len = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < n) {
            u = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu), len = 3;
        } else {
            u = 0x10000, len = 1; // four-byte or broken: nothing CP949 has
            // Taking the continuation bytes along makes a four-byte character count as one dropped
            // character: F0 9F 98 80 gives len 4, and without the loop it would count four times.
            while (i + len < n && (s[i + len] & 0xC0) == 0x80)
                ++len;
        }
        i += len;
        // The table ends at 0xFFFF, so the marker 0x10000 must not reach it. NUL is dropped with
        // the rest because code_of[0] is 0.
        uint16_t code = u < 0x10000 ? code_of[u] : 0;
        if (code == 0) {
            ++dropped;
        } else if (code < 0x80) {
            out.push_back(static_cast<unsigned char>(code));
        } else {
            out.push_back(static_cast<unsigned char>(code >> 8));
            out.push_back(static_cast<unsigned char>(code & 0xFF));
        }
    }
}

void append_code(std::vector<unsigned char> &out, uint16_t code) {
    out.push_back(static_cast<unsigned char>(code >> 8));
    out.push_back(static_cast<unsigned char>(code & 0xFF));
}

std::vector<unsigned char> repeat_to_min(const std::vector<unsigned char> &text) {
    std::vector<unsigned char> out;
    // An empty text would never reach the minimum, and the loop below would not end.
    if (text.empty()) return out;
    out.reserve(CORPUS_MIN_BYTES + text.size());
    // Only whole copies are added, so no pair is cut at the end. The last copy starts below the
    // minimum, so the size stays under the reserved amount and the buffer is allocated once.
    while (out.size() < CORPUS_MIN_BYTES)
        out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::string size_note(const std::vector<unsigned char> &text,
                      const std::vector<unsigned char> &all) {
    return std::to_string(text.size()) + " bytes of CP949 repeated to " +
           std::to_string(all.size());
}

struct Catalogues {
    MoStrings strings;
    size_t files = 0;
    size_t skipped = 0; // unreadable or not in UTF-8
};

const Catalogues &korean_catalogues() {
    static const Catalogues c = [] {
        Catalogues found;
        std::vector<std::string> paths;
        std::error_code ec;
        // A missing directory sets `ec` and gives an end iterator instead of throwing, so the
        // result is simply an empty set of strings.
        for (const auto &entry : std::filesystem::directory_iterator(catalogue_dir, ec))
            if (entry.path().extension() == ".mo") paths.push_back(entry.path().string());
        // Directory order is unspecified; sorting the paths keeps the text the same from run to
        // run.
        std::sort(paths.begin(), paths.end());
        for (const auto &path : paths)
            ++(read_mo_strings(path, found.strings) ? found.files : found.skipped);
        return found;
    }();
    return c;
}

// A fixed pseudo-random mix of KS X 1001 and extended Hangul words, other KS X 1001 characters,
// ASCII words and punctuation, for a machine without Korean catalogues.
std::vector<unsigned char> synthetic_korean() {
    const Cp949Repertoire &r = common_repertoire();
    std::vector<unsigned char> out;
    uint32_t seed = 949;
    // A linear congruential generator with a fixed seed, whose unsigned arithmetic wraps modulo
    // 2^32. The low eight bits are shifted out because they repeat with short periods. `bound`
    // must not be 0, which is why the lists are tested for emptiness before they are drawn from.
    auto next = [&seed](size_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    const char *const words[] = {"file", "error", "%s", "--help", "(y/n)", "42", "GNU"};
    while (out.size() < (size_t(1) << 20)) {
        size_t kind = next(100);
        // Shares in 100: 60 for words of one to four KS X 1001 syllables, 5 for one extended
        // syllable, 5 for any two-byte code and 30 for an ASCII word. The share of an empty list
        // falls to the next branch that can run, at last to the ASCII words.
        if (kind < 60 && !r.ksx1001_hangul.empty()) {
            for (size_t n = 1 + next(4); n > 0; --n)
                append_code(out, r.ksx1001_hangul[next(r.ksx1001_hangul.size())]);
        } else if (kind < 65 && !r.extended_hangul.empty()) {
            append_code(out, r.extended_hangul[next(r.extended_hangul.size())]);
        } else if (kind < 70 && !r.double_byte.empty()) {
            append_code(out, r.double_byte[next(r.double_byte.size())]);
        } else {
            const char *w = words[next(std::size(words))];
            out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        }
        out.push_back(next(10) == 0 ? '\n' : ' ');
    }
    return out;
}

// The Korean text once, before repetition.
struct KoreanBase {
    std::vector<unsigned char> bytes;
    std::string note;
};

// Kept apart from the repeated corpus so that illegal_mix can put its pairs into the text before
// it is repeated.
const KoreanBase &korean_text_base() {
    static const KoreanBase base = [] {
        KoreanBase b;
        const Catalogues &c = korean_catalogues();
        size_t dropped = 0;
        for (const auto &s : c.strings.translations) {
            append_as_cp949(s, b.bytes, dropped);
            b.bytes.push_back('\n');
        }
        if (c.strings.translations.empty()) {
            b.bytes = synthetic_korean();
            b.note = std::string("synthetic mix: no Korean message Catalogues found in ") +
                     catalogue_dir;
        } else {
            b.note = "msgstr strings of " + std::to_string(c.files) + " Catalogues in " +
                     catalogue_dir + " (" + std::to_string(c.skipped) +
                     " not in UTF-8 or unreadable, skipped), " + std::to_string(dropped) +
                     " characters without a common CP949 code dropped";
        }
        return b;
    }();
    return base;
}

Corpus make_corpus(const std::vector<unsigned char> &text, std::string note) {
    Corpus c;
    c.bytes = repeat_to_min(text);
    c.note = std::move(note) + "; " + size_note(text, c.bytes);
    return c;
}

} // namespace

const Corpus &korean_text() {
    static const Corpus c = make_corpus(korean_text_base().bytes, korean_text_base().note);
    return c;
}

const Corpus &ascii_text() {
    static const Corpus c = [] {
        std::vector<unsigned char> text;
        for (const auto &s : korean_catalogues().strings.originals) {
            for (char ch : s) {
                auto b = static_cast<unsigned char>(ch);
                if ((b >= 0x20 && b < 0x80) || b == '\t' || b == '\n') text.push_back(b);
            }
            text.push_back('\n');
        }
        std::string note = "msgid strings of the Korean Catalogues, ASCII only";
        // Also taken when catalogues were found but gave under 4096 bytes. The replacement is 4096
        // lines of 95 characters and a line feed, 393,216 bytes in all.
        if (text.size() < 4096) {
            text.clear();
            for (int line = 0; line < 4096; ++line) {
                for (unsigned char b = 0x20; b < 0x7F; ++b)
                    text.push_back(b);
                text.push_back('\n');
            }
            note = "synthetic: printable ASCII lines (no Catalogues found)";
        }
        return make_corpus(text, note);
    }();
    return c;
}

const Corpus &ksx1001_hangul() {
    static const Corpus c = [] {
        std::vector<unsigned char> text;
        for (uint16_t code : common_repertoire().ksx1001_hangul)
            append_code(text, code);
        return make_corpus(text, std::to_string(text.size() / 2) + " syllables");
    }();
    return c;
}

const Corpus &extended_hangul() {
    static const Corpus c = [] {
        std::vector<unsigned char> text;
        for (uint16_t code : common_repertoire().extended_hangul)
            append_code(text, code);
        return make_corpus(text, std::to_string(text.size() / 2) + " syllables");
    }();
    return c;
}

const Corpus &illegal_mix() {
    static const Corpus c = [] {
        const std::vector<unsigned char> &base = korean_text_base().bytes;
        std::vector<unsigned char> text;
        size_t chars = 0;
        for (size_t i = 0; i < base.size();) {
            // The pair is inserted, not exchanged for a character: `i` stays where it is, and the
            // character there is copied in the next round. With ILLEGAL_EVERY at 100, 99
            // characters of the text stand between two pairs.
            if (++chars % ILLEGAL_EVERY == 0) {
                text.insert(text.end(), std::begin(illegal_pair), std::end(illegal_pair));
                continue;
            }
            size_t len = std::min(char_length(base[i]), base.size() - i);
            text.insert(text.end(), base.begin() + i, base.begin() + i + len);
            i += len;
        }
        return make_corpus(text, "Korean text with 0xA2 0xF0 as every 100th character");
    }();
    return c;
}

const Corpus &nul_bytes() {
    static const Corpus c = [] {
        Corpus n;
        n.bytes.assign(CORPUS_MIN_BYTES, 0);
        n.note = std::to_string(n.bytes.size()) + " NUL bytes";
        return n;
    }();
    return c;
}

const Corpus &alternating() {
    static const Corpus c = [] {
        const std::vector<uint16_t> &hangul = common_repertoire().ksx1001_hangul;
        std::vector<unsigned char> text;
        for (size_t i = 0; i < hangul.size(); ++i) {
            // The letters run from a to z and start again. Each unit is three bytes long, so the
            // pairs start at offsets 1, 4, 7 and so on, at odd and even positions by turns.
            text.push_back(static_cast<unsigned char>('a' + i % 26));
            append_code(text, hangul[i]);
        }
        return make_corpus(text, "an ASCII letter before each KS X 1001 Hangul syllable");
    }();
    return c;
}

namespace {

// The UTF-8 form of a text made of the common repertoire.
std::vector<unsigned char> cp949_to_utf8(const std::vector<unsigned char> &cp949) {
    // The inverse of code_of. No entry is overwritten, since each code decodes to one code point;
    // codes without a value keep 0 and come out below as a single NUL byte.
    static const std::vector<uint32_t> value_of = [] {
        std::vector<uint32_t> v(0x10000, 0);
        const auto &code_of = common_repertoire().code_of;
        for (uint32_t u = 1; u < 0x10000; ++u)
            if (code_of[u] != 0) v[code_of[u]] = u;
        return v;
    }();
    std::vector<unsigned char> out;
    // A pair grows at most from two bytes to three and ASCII does not grow, so half as much again
    // is enough.
    out.reserve(cp949.size() * 3 / 2);
    for (size_t i = 0; i < cp949.size();) {
        const size_t len = std::min(char_length(cp949[i]), cp949.size() - i);
        const uint32_t code = len == 1 ? cp949[i] : uint32_t(cp949[i]) << 8 | cp949[i + 1];
        const uint32_t u = value_of[code];
        i += len;
        if (u < 0x80) {
            out.push_back(static_cast<unsigned char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<unsigned char>(0xC0 | u >> 6));
            out.push_back(static_cast<unsigned char>(0x80 | (u & 0x3F)));
        } else {
            // Values stop below 0x10000, so three bytes are the longest form needed. For example
            // C7 D1 is U+D55C and becomes ED 95 9C.
            out.push_back(static_cast<unsigned char>(0xE0 | u >> 12));
            out.push_back(static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F)));
            out.push_back(static_cast<unsigned char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// Valid for the first byte of a character only; cut_strings keeps to this by moving in whole
// characters.
size_t utf8_char_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Fills each piece greedily from where the last one ended. With max_len 8, three-byte syllables go
// in two at a time (6 bytes), since a third would reach 9. Fewer than `count` pieces come back
// when the text runs out.
StringPool cut_strings(const std::vector<unsigned char> &text, size_t max_len, size_t count,
                       size_t (*length_of)(unsigned char)) {
    StringPool pool;
    std::vector<std::pair<size_t, size_t>> cuts;
    size_t pos = 0;
    while (cuts.size() < count && pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && end + length_of(text[end]) - pos <= max_len)
            end += length_of(text[end]);
        // The next character alone is longer than max_len; without the break `pos` would never
        // move.
        if (end == pos) break;
        cuts.emplace_back(pos, end - pos);
        pos = end;
    }
    // Offsets first, spans after: the buffer must not move once they point into it.
    pool.bytes.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos));
    // Moving the pool afterwards keeps the vector's buffer and so the spans; a copy's spans would
    // still point into the original.
    for (auto [at, len] : cuts)
        pool.strings.emplace_back(pool.bytes.data() + at, len);
    return pool;
}

} // namespace

const Corpus &as_utf8(const Corpus &c) {
    // Keyed by address, so `c` has to be an object that stays in place, as the static corpora do.
    // The result is itself such an object and can be passed on to as_nfd.
    static std::map<const Corpus *, std::unique_ptr<Corpus>> converted;
    auto &slot = converted[&c];
    if (!slot) {
        slot = std::make_unique<Corpus>();
        slot->bytes = cp949_to_utf8(c.bytes);
        slot->note = "in UTF-8: " + c.note;
    }
    return *slot;
}

// Every Hangul syllable of UTF-8 text as its conjoining jamo (NFD, as macOS writes it), by
// Unicode's arithmetic; everything else as it is.
const Corpus &as_nfd(const Corpus &c) {
    static std::map<const Corpus *, std::unique_ptr<Corpus>> converted;
    auto &slot = converted[&c];
    if (slot) return *slot;
    slot = std::make_unique<Corpus>();
    const std::vector<unsigned char> &in = c.bytes;
    std::vector<unsigned char> &out = slot->bytes;
    auto put3 = [&out](uint32_t v) {
        out.push_back(static_cast<unsigned char>(0xE0 | v >> 12));
        out.push_back(static_cast<unsigned char>(0x80 | (v >> 6 & 0x3F)));
        out.push_back(static_cast<unsigned char>(0x80 | (v & 0x3F)));
    };
    for (size_t i = 0; i < in.size();) {
        // Continuation bytes never match this lead pattern, so copying the rest byte by byte keeps
        // other characters whole.
        if (i + 3 <= in.size() && (in[i] & 0xF0) == 0xE0) {
            const uint32_t v =
                (in[i] & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
            if (v >= 0xAC00 && v <= 0xD7A3) {
                const uint32_t s = v - 0xAC00;
                // The index is (lead * 21 + vowel) * 28 + final. U+D55C has index 10588, which
                // gives lead 18, vowel 0 and final 4: U+1112, U+1161, U+11AB.
                put3(0x1100 + s / (21 * 28));
                put3(0x1161 + s % (21 * 28) / 28);
                // Remainder 0 means no final consonant: U+AC00, for one, becomes two jamo, not
                // three.
                if (s % 28 != 0) put3(0x11A7 + s % 28);
                i += 3;
                continue;
            }
        }
        out.push_back(in[i++]);
    }
    slot->note = "decomposed (NFD), " + std::to_string(out.size()) + " bytes from " +
                 std::to_string(in.size()) + ", " + c.note;
    return *slot;
}

// Steps by CP949 lead bytes, so `c` has to be in CP949, not a result of as_utf8. With max_len 5 a
// run of pairs gives 4 bytes. The span points into `c` and is valid no longer than its bytes.
std::span<const unsigned char> corpus_prefix(const Corpus &c, size_t max_len) {
    size_t end = 0;
    while (end < c.bytes.size() && end + char_length(c.bytes[end]) <= max_len)
        end += char_length(c.bytes[end]);
    return {c.bytes.data(), end};
}

const StringPool &short_strings(size_t max_len, size_t count) {
    static std::map<std::pair<size_t, size_t>, std::unique_ptr<StringPool>> pools;
    auto &slot = pools[{max_len, count}];
    if (!slot)
        slot = std::make_unique<StringPool>(
            cut_strings(korean_text().bytes, max_len, count, char_length));
    return *slot;
}

const StringPool &short_utf8_strings(size_t max_len, size_t count) {
    static std::map<std::pair<size_t, size_t>, std::unique_ptr<StringPool>> pools;
    // The same limit holds less text here: 8 bytes take four syllables in CP949 but two in UTF-8,
    // so strings at the same index need not match those of short_strings.
    auto &slot = pools[{max_len, count}];
    if (!slot)
        slot = std::make_unique<StringPool>(
            cut_strings(as_utf8(korean_text()).bytes, max_len, count, utf8_char_length));
    return *slot;
}

} // namespace bench
