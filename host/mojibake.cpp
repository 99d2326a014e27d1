#include "host/mojibake.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "host/encoding_verdict.h"

namespace icv {

namespace {

// Windows-1252's characters for the bytes 0x80..0x9F; 0 where it has none (0x81, 0x8D, 0x8F,
// 0x90, 0x9D), which readers that keep every byte turn into U+0081 and so on. A test checks the
// table against the C library's converter.
constexpr uint16_t WINDOWS_1252_80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct Decoded {
    uint32_t value;
    size_t length;
};

// One character of valid UTF-8.
Decoded decode(const std::string &text, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    unsigned first = b(0);
    if (first < 0x80) return {first, 1};
    size_t n = first >= 0xFC ? 6 : first >= 0xF8 ? 5 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    uint32_t value = first & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k)
        value = value << 6 | (b(k) & 0x3Fu);
    return {value, n};
}

void append_utf8(std::string &out, uint32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | value >> 6);
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | value >> 12);
        out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// The byte that `value` stands for in Latin-1 or Windows-1252, or -1.
int byte_of(uint32_t value, bool windows) {
    if (value < 0x80 || (value >= 0xA0 && value <= 0xFF)) return static_cast<int>(value);
    if (value >= 0x80 && value <= 0x9F) {
        // In Windows-1252 only the five bytes without a character read as themselves.
        if (!windows || WINDOWS_1252_80[value - 0x80] == 0) return static_cast<int>(value);
        return -1;
    }
    if (!windows) return -1;
    for (int i = 0; i < 32; ++i)
        if (WINDOWS_1252_80[i] == value) return 0x80 + i;
    return -1;
}

uint32_t char_of(unsigned char byte, bool windows) {
    if (windows && byte >= 0x80 && byte <= 0x9F && WINDOWS_1252_80[byte - 0x80] != 0)
        return WINDOWS_1252_80[byte - 0x80];
    return byte;
}

// Converts `in` whole through a conversion of `module` with `flags`. Returns the output, and
// in `stop` where it stopped when it did not take everything (no value when it did).
std::string convert(const Module &module, uint32_t flags, const std::string &in,
                    std::optional<size_t> &stop, uint64_t *non_identical = nullptr) {
    Conversion conversion(module, flags);
    std::string out;
    std::vector<char> buffer(64 * 1024);
    const char *p = in.data();
    size_t left = in.size();
    stop.reset();
    for (;;) {
        char *o = buffer.data();
        size_t room = buffer.size();
        NonIdenticalCount count;
        size_t result = conversion.convert(&p, &left, &o, &room, &count);
        int err = errno;
        out.append(buffer.data(), static_cast<size_t>(o - buffer.data()));
        if (non_identical) *non_identical += count.counted;
        if (result != CONVERT_FAILED) break;
        if (err == E2BIG) continue;
        stop = static_cast<size_t>(p - in.data());
        break;
    }
    char *o = buffer.data();
    size_t room = buffer.size();
    conversion.flush(&o, &room);
    out.append(buffer.data(), static_cast<size_t>(o - buffer.data()));
    return out;
}

// "U+FFFD" for the character at `i` of `text`.
std::string code_point(const std::string &text, size_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", decode(text, i).value);
    return name;
}

uint64_t line_of(const std::string &text, size_t offset) {
    uint64_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        line += text[i] == '\n';
    return line;
}

uint64_t replacement_characters(const std::string &text) {
    uint64_t n = 0;
    for (size_t i = text.find("\xEF\xBF\xBD"); i != std::string::npos;
         i = text.find("\xEF\xBF\xBD", i + 3))
        ++n;
    return n;
}

// Whether `utf8`, what the bytes behind the characters read as (what could not be read
// dropped), is mostly Hangul: two characters of three that are not ASCII are syllables, or
// replacement characters that an earlier conversion wrote. Mojibake of Korean text reads back
// so even where bytes were lost; text that is no mojibake reads back as scattered letters of
// other scripts.
// `replaced` counts replacement characters that `utf8` lacks.
bool mostly_hangul(const ReadingModules &modules, const std::string &utf8, uint64_t replaced = 0) {
    TextStats stats;
    count_utf8(reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size(), *modules.kinds,
               stats);
    uint64_t korean = stats.hangul + replacement_characters(utf8) + replaced;
    stats.non_ascii += replaced;
    return korean > 0 && 3 * korean >= 2 * stats.non_ascii;
}

void count_lost(Mojibake &found) {
    found.lost = replacement_characters(found.repaired);
    if (found.lost > 0)
        found.first_lost_line = line_of(found.repaired, found.repaired.find("\xEF\xBF\xBD"));
}

std::optional<Mojibake> latin_chain(const ReadingModules &modules, const std::string &text) {
    bool windows = false;
    bool fits = true;
    uint64_t high = 0;
    for (size_t i = 0; i < text.size();) {
        Decoded d = decode(text, i);
        i += d.length;
        if (d.value < 0x80) continue;
        ++high;
        if (d.value > 0xFF && d.value != 0xFFFD) {
            if (byte_of(d.value, true) < 0) return std::nullopt;
            windows = true;
        }
    }
    if (high == 0) return std::nullopt;
    // Step back: characters to bytes; a character that stands for no byte stops it.
    Mojibake found;
    found.chain = windows ? MojibakeChain::cp949_as_windows1252 : MojibakeChain::cp949_as_latin1;
    std::string bytes;
    std::optional<size_t> failed_at;
    std::string failed_char;
    for (size_t i = 0; i < text.size();) {
        Decoded d = decode(text, i);
        int byte = byte_of(d.value, windows);
        if (byte < 0) {
            if (!failed_at) {
                failed_at = i;
                failed_char = code_point(text, i);
            }
            fits = false;
        } else {
            bytes += static_cast<char>(byte);
        }
        i += d.length;
    }
    // Evidence: the bytes read as CP949, what cannot be read dropped.
    std::optional<size_t> stop;
    if (!mostly_hangul(modules, convert(modules.cp949, ILLEGAL_DROP, bytes, stop)))
        return std::nullopt;
    if (!fits) {
        found.offset = *failed_at;
        found.line = line_of(text, *failed_at);
        found.what = failed_char;
        return found;
    }
    // Step two, exact: the bytes are CP949 whole.
    std::string repaired = convert(modules.cp949, 0, bytes, stop);
    if (stop) {
        // Each character stood for one byte: the byte at `stop` is the stop-th character.
        size_t i = 0;
        for (size_t n = 0; n < *stop; ++n)
            i += decode(text, i).length;
        found.offset = i;
        found.line = line_of(text, i);
        found.what = bytes_field(bytes.substr(*stop, 2));
        return found;
    }
    // Back the wrong way gives the text again.
    std::string again;
    for (unsigned char b : bytes)
        append_utf8(again, char_of(b, windows));
    if (again != text) return found;
    found.exact = true;
    found.repaired = std::move(repaired);
    count_lost(found);
    return found;
}

// Whether `text`'s characters, taken back to CP949 bytes, read mostly as Hangul in UTF-8.
bool reads_back_as_hangul(const ReadingModules &modules, const std::string &text) {
    std::optional<size_t> stop;
    std::string bytes = convert(modules.utf8, NON_ID_DROP, text, stop);
    // The bytes read as UTF-8, what cannot be read dropped; there is no UTF-8 to UTF-8
    // conversion, so the characters kept go to CP949 and back (every syllable is in CP949).
    std::string kept = convert(modules.utf8, ILLEGAL_DROP | NON_ID_DROP, bytes, stop);
    // CP949 lacks U+FFFD: those are counted in the bytes.
    return mostly_hangul(modules, convert(modules.cp949, ILLEGAL_DROP, kept, stop),
                         replacement_characters(bytes));
}

std::optional<Mojibake> cp949_chain(const ReadingModules &modules, const std::string &text) {
    // The evidence on the first 64 KiB or so first, so that a long text of another kind is
    // soon left alone.
    constexpr size_t SAMPLE = 64 * 1024;
    size_t cut = text.size() <= SAMPLE ? text.size() : text.find('\n', SAMPLE);
    if (cut != text.size() && cut != std::string::npos) ++cut;
    if (!reads_back_as_hangul(modules, text.substr(0, cut))) return std::nullopt;
    if (cut < text.size() && !reads_back_as_hangul(modules, text)) return std::nullopt;
    // Step back: the characters to the CP949 bytes they were read from.
    std::optional<size_t> stop;
    uint64_t non_identical = 0;
    std::string bytes = convert(modules.utf8, NON_ID_DROP, text, stop, &non_identical);
    if (stop) return std::nullopt;
    Mojibake found;
    found.chain = MojibakeChain::utf8_as_cp949;
    if (non_identical > 0) {
        // A character that CP949 lacks was not read from CP949 bytes: find the first.
        for (size_t i = 0; i < text.size();) {
            Decoded d = decode(text, i);
            std::string one = text.substr(i, d.length);
            uint64_t missing = 0;
            std::optional<size_t> s;
            convert(modules.utf8, NON_ID_DROP, one, s, &missing);
            if (missing > 0) {
                found.offset = i;
                found.line = line_of(text, i);
                found.what = code_point(text, i);
                return found;
            }
            i += d.length;
        }
        return found;
    }
    // Step two, exact: the bytes are UTF-8 whole.
    convert(modules.utf8, NON_ID_DROP, bytes, stop);
    if (stop) {
        // Each character stood for one byte below 0x80, else for two.
        size_t i = 0;
        for (size_t n = 0; n < *stop;) {
            Decoded d = decode(text, i);
            n += d.value < 0x80 ? 1 : 2;
            if (n > *stop) break;
            i += d.length;
        }
        found.offset = i;
        found.line = line_of(text, i);
        found.what = bytes_field(bytes.substr(*stop, 3));
        return found;
    }
    // Back the wrong way gives the text again.
    if (convert(modules.cp949, 0, bytes, stop) != text || stop) return found;
    found.exact = true;
    found.repaired = std::move(bytes);
    count_lost(found);
    return found;
}

} // namespace

const char *chain_name(MojibakeChain chain) {
    switch (chain) {
    case MojibakeChain::cp949_as_latin1:
        return "cp949-as-latin-1";
    case MojibakeChain::cp949_as_windows1252:
        return "cp949-as-windows-1252";
    case MojibakeChain::utf8_as_cp949:
        break;
    }
    return "utf-8-as-cp949";
}

const char *chain_description(MojibakeChain chain) {
    switch (chain) {
    case MojibakeChain::cp949_as_latin1:
        return "CP949 read as Latin-1 and written as UTF-8";
    case MojibakeChain::cp949_as_windows1252:
        return "CP949 read as Windows-1252 and written as UTF-8";
    case MojibakeChain::utf8_as_cp949:
        break;
    }
    return "UTF-8 read as CP949 and written as UTF-8";
}

std::optional<Mojibake> find_mojibake(const ReadingModules &modules, const std::string &text) {
    if (auto found = latin_chain(modules, text)) return found;
    return cp949_chain(modules, text);
}

namespace {

// The first `size` bytes of `fd`, or fewer at its end; no value after a read error.
std::optional<std::string> read_start(int fd, size_t size) {
    std::string text(size, '\0');
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, text.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    return text;
}

} // namespace

std::optional<Mojibake> file_mojibake(const ReadingModules &modules, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > MAX_MOJIBAKE_FILE)
        return std::nullopt;
    // A start of the file first, whole lines of it, so that most files are soon left alone.
    constexpr size_t SAMPLE = 64 * 1024;
    size_t size = static_cast<size_t>(st.st_size);
    if (size > SAMPLE) {
        std::optional<std::string> start = read_start(fd, SAMPLE);
        if (!start) return std::nullopt;
        size_t cut = start->rfind('\n');
        if (cut != std::string::npos) {
            start->resize(cut + 1);
            if (!find_mojibake(modules, *start)) return std::nullopt;
        }
    }
    std::optional<std::string> text = read_start(fd, size);
    if (!text) return std::nullopt;
    return find_mojibake(modules, *text);
}

std::string mojibake_fields(const ReadingModules &modules, int fd) {
    std::optional<Mojibake> found = file_mojibake(modules, fd);
    if (!found) return {};
    std::string fields = std::string(" mojibake=") + chain_name(found->chain);
    if (!found->exact)
        return fields + " repairable=no stuck-at=" + std::to_string(found->line) + ":" +
               std::to_string(found->offset);
    return fields + " repairable=yes lost=" + std::to_string(found->lost);
}

} // namespace icv
