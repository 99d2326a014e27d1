// The .mo layout: a magic number that also gives the byte order, a revision, the number of
// strings N, and the offsets of two tables of N {length, offset} pairs, one for the originals and
// one for the translations. Each string is NUL-terminated; plural forms are separated by NULs.
#include "bench/mo_catalog.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace bench {
namespace {

constexpr uint32_t MO_MAGIC = 0x950412DE;
constexpr uint32_t MO_MAGIC_SWAPPED = 0xDE120495;

class MoReader {
  public:
    explicit MoReader(std::vector<char> data) : data_(std::move(data)) {}

    bool word(size_t offset, uint32_t &value) const {
        if (offset > data_.size() || data_.size() - offset < 4) return false;
        const auto *p = reinterpret_cast<const unsigned char *>(data_.data()) + offset;
        value = swapped_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                         : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        return true;
    }

    bool open() {
        uint32_t magic = 0;
        if (!word(0, magic)) return false;
        if (magic == MO_MAGIC_SWAPPED) {
            swapped_ = true;
        } else if (magic != MO_MAGIC) {
            return false;
        }
        return word(8, count_) && word(12, originals_) && word(16, translations_);
    }

    uint32_t count() const { return count_; }

    // String `index` of the table at `table`.
    bool string(uint32_t table, uint32_t index, std::string &s) const {
        uint32_t length = 0, offset = 0;
        size_t entry = size_t(table) + size_t(index) * 8;
        if (!word(entry, length) || !word(entry + 4, offset)) return false;
        if (offset > data_.size() || data_.size() - offset < length) return false;
        s.assign(data_.data() + offset, length);
        return true;
    }

    uint32_t originals() const { return originals_; }
    uint32_t translations() const { return translations_; }

  private:
    std::vector<char> data_;
    bool swapped_ = false;
    uint32_t count_ = 0, originals_ = 0, translations_ = 0;
};

void split_plural_forms(const std::string &s, std::vector<std::string> &out) {
    size_t start = 0;
    for (;;) {
        size_t nul = s.find('\0', start);
        out.push_back(s.substr(start, nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
}

// The header entry (the translation of the empty msgid) names the charset.
bool header_says_utf8(const std::string &header) {
    size_t at = header.find("charset=");
    if (at == std::string::npos) return true; // no charset given: the default, UTF-8
    std::string charset = header.substr(at + 8, header.find_first_of(" \n;", at + 8) - at - 8);
    for (char &c : charset)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return charset == "UTF-8" || charset == "UTF8";
}

} // namespace

bool read_mo_strings(const std::string &path, MoStrings &out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::vector<char> data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    MoReader mo(std::move(data));
    if (!mo.open()) return false;

    MoStrings found;
    for (uint32_t i = 0; i < mo.count(); ++i) {
        std::string original, translation;
        if (!mo.string(mo.originals(), i, original) ||
            !mo.string(mo.translations(), i, translation))
            return false;
        if (original.empty()) {
            if (!header_says_utf8(translation)) return false;
            continue;
        }
        split_plural_forms(original, found.originals);
        split_plural_forms(translation, found.translations);
    }
    out.originals.insert(out.originals.end(), found.originals.begin(), found.originals.end());
    out.translations.insert(out.translations.end(), found.translations.begin(),
                            found.translations.end());
    return true;
}

} // namespace bench
