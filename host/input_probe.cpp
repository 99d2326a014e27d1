#include "host/input_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace icv {

namespace {

// A character's whole output fits in 128 codes of at most 4 bytes.
constexpr size_t MAX_CHARACTER_OUTPUT = 512;
// More than any character of any reader takes.
constexpr size_t MAX_CHARACTER_INPUT = 64;
// Characters whose fate under transliteration is remembered; more are forgotten all at once.
constexpr size_t MAX_KNOWN_FATES = 4096;

// The value of an upper-case hex digit, as the hex forms have them; -1 for any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hex_form(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += "IL--";
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

} // namespace

InputProbe::InputProbe(const Conversion &conversion, uint32_t flags)
    : module_(conversion.module()), flags_(flags) {}

InputProbe::~InputProbe() = default;

std::string InputProbe::illegal_bytes(const char *at, size_t left) {
    try {
        if (!hex_) hex_ = std::make_unique<Conversion>(module_, ILLEGAL_TO_HEX);
    } catch (const std::exception &) {
        return {};
    }
    left = std::min(left, MAX_CHARACTER_INPUT);
    char out[MAX_CHARACTER_OUTPUT];
    // With less room than the form needs, nothing is written and nothing consumed; with just
    // enough, the character is consumed and the room is used up, so nothing after it is.
    for (size_t room = 1; room <= sizeof out; ++room) {
        hex_->reset();
        const char *in = at;
        size_t in_left = left;
        char *o = out;
        size_t o_left = room;
        size_t result = hex_->convert(&in, &in_left, &o, &o_left);
        if (in != at) return std::string(at, in);
        if (result != CONVERT_FAILED || errno != E2BIG) break;
    }
    return {};
}

std::optional<std::string> InputProbe::incomplete_end(std::string_view bytes) {
    if (flags_ & ILLEGAL_DROP) return std::string();
    if (flags_ & INVALID_REPLACE) return one_shot(bytes, INVALID_REPLACE);
    if (flags_ & ILLEGAL_TO_HEX) return one_shot(hex_form(bytes), 0);
    return std::nullopt;
}

std::string InputProbe::one_shot(std::string_view input, uint32_t str_flags) {
    std::string out(64 + 8 * input.size(), '\0');
    uint32_t in_len = static_cast<uint32_t>(input.size());
    uint32_t out_len = static_cast<uint32_t>(out.size());
    errno = 0;
    std::string in(input); // the entry point takes a pointer that it does not write through
    uint32_t result =
        module_.entry_points().iconvstr(in.data(), &in_len, out.data(), &out_len, str_flags);
    if (result == ICV_FAILED || in_len != 0)
        throw std::runtime_error(std::string("cannot convert the end of the input: ") +
                                 (errno ? std::strerror(errno) : "the conversion stopped"));
    out.resize(out.size() - out_len);
    return out;
}

uint64_t InputProbe::count_non_identical(const char *at, size_t size) {
    // The conversion that consumed them may still hold their last character: it is not counted.
    return count_prefix(at, size, false).second;
}

std::pair<size_t, uint64_t> InputProbe::count_prefix(const char *at, size_t size, bool ends) {
    if (!counter_)
        counter_ = std::make_unique<Conversion>(module_, (flags_ & FROM_HEX_FLAGS) | ILLEGAL_DROP |
                                                             NON_ID_DROP);
    // With everything dropped that cannot be converted, the output is seldom larger than twice
    // the input; the room grows when it is.
    if (scratch_.size() < 2 * size + 256) scratch_.resize(2 * size + 256);
    for (;;) {
        counter_->reset();
        const char *in = at;
        size_t in_left = size;
        char *out = scratch_.data();
        size_t room = scratch_.size();
        NonIdenticalCount count;
        size_t result = counter_->convert(&in, &in_left, &out, &room, &count);
        if (result != CONVERT_FAILED) {
            if (!ends) return {size, count.counted};
            // What the end of these bytes leaves alone (a Hangul L held for its vowel) counts
            // as the flush that ends them finds it.
            const size_t held = counter_->flush(&out, &room);
            return {size, count.counted + (held != CONVERT_FAILED ? held : 0)};
        }
        if (errno == E2BIG && scratch_.size() < 64 * size + 4096) {
            scratch_.resize(scratch_.size() * 2);
            continue;
        }
        // The bytes do not end at a character after all: count the part that does.
        if (in == at || in_left == 0) return {static_cast<size_t>(in - at), count.counted};
        size = static_cast<size_t>(in - at);
    }
}

bool InputProbe::transliterates() const {
    return (flags_ & NON_ID_TRANSLIT) && !(flags_ & (NON_ID_DROP | NON_ID_TO_HEX));
}

std::string InputProbe::convert_alone(Conversion &conversion, const char *at, size_t size) {
    char out[2 * MAX_CHARACTER_OUTPUT];
    conversion.reset();
    const char *in = at;
    size_t in_left = size;
    char *o = out;
    size_t room = sizeof out;
    conversion.convert(&in, &in_left, &o, &room);
    conversion.flush(&o, &room);
    return std::string(out, o);
}

size_t InputProbe::first_length(const char *at, size_t size) {
    // The shortest start that the module takes whole.
    for (size_t k = 1; k <= std::min(size, MAX_CHARACTER_INPUT); ++k)
        if (size_t taken = count_prefix(at, k).first; taken > 0) return taken;
    return 0;
}

bool InputProbe::got_replacement(const std::string &bytes) {
    if (auto known = fates_.find(bytes); known != fates_.end()) return known->second;
    if (!transliterating_) {
        transliterating_ = std::make_unique<Conversion>(module_, flags_);
        replacing_ = std::make_unique<Conversion>(module_, flags_ & ~NON_ID_TRANSLIT);
    }
    // A substitute that writes the same bytes as the replacement left the reader nothing more.
    const bool same = convert_alone(*transliterating_, bytes.data(), bytes.size()) ==
                      convert_alone(*replacing_, bytes.data(), bytes.size());
    if (fates_.size() >= MAX_KNOWN_FATES) fates_.clear();
    fates_.emplace(bytes, same);
    return same;
}

bool InputProbe::lacking_characters(const char *at, size_t size, uint64_t count,
                                    std::string_view output, std::vector<std::string> &lacking) {
    // Forms in what was written come from the text itself (or from a substitute): those would
    // be taken for the characters' own.
    if (output.find("NI--") != std::string_view::npos) return false;
    if (!hexing_) hexing_ = std::make_unique<Conversion>(module_, flags_ | NON_ID_TO_HEX);
    if (hex_scratch_.size() < 6 * size + 256) hex_scratch_.resize(6 * size + 256);
    char *out;
    for (;;) {
        hexing_->reset();
        const char *in = at;
        size_t in_left = size;
        out = hex_scratch_.data();
        size_t room = hex_scratch_.size();
        if (hexing_->convert(&in, &in_left, &out, &room) != CONVERT_FAILED &&
            hexing_->flush(&out, &room) != CONVERT_FAILED)
            break;
        if (errno != E2BIG || hex_scratch_.size() >= 64 * size + 4096) return false;
        hex_scratch_.resize(hex_scratch_.size() * 2);
    }
    const std::string_view text(hex_scratch_.data(),
                                static_cast<size_t>(out - hex_scratch_.data()));
    // Adjacent forms make one run: the bytes of one character, or of several side by side.
    std::vector<std::string> runs;
    size_t run_end = std::string_view::npos;
    for (size_t form = text.find("NI--"); form != std::string_view::npos;
         form = text.find("NI--", form + 1)) {
        int high = 0, low = 0;
        if (form + 6 > text.size() || (high = hex_digit(text[form + 4])) < 0 ||
            (low = hex_digit(text[form + 5])) < 0)
            continue;
        if (form != run_end) runs.emplace_back();
        runs.back() += static_cast<char>(high << 4 | low);
        run_end = form + 6;
    }
    if (runs.size() == count) {
        lacking = std::move(runs);
        return true;
    }
    // Fewer runs than characters: the module tells the characters of a run apart.
    for (std::string_view run : runs)
        while (!run.empty()) {
            const size_t n = first_length(run.data(), run.size());
            if (n == 0) return false;
            lacking.emplace_back(run.substr(0, n));
            run.remove_prefix(n);
        }
    return lacking.size() == count;
}

bool InputProbe::locate(const char *at, size_t size, uint64_t index, size_t &offset,
                        size_t &length) {
    offset = 0;
    for (;;) {
        const size_t first = first_length(at + offset, size);
        if (first == 0) return false;
        if (first == size) {
            length = size;
            return true;
        }
        const auto [half, left] = count_prefix(at + offset, std::max(size / 2, first));
        if (half == 0 || half >= size) return false;
        if (index < left) {
            size = half;
        } else {
            index -= left;
            offset += half;
            size -= half;
        }
    }
}

void InputProbe::find_replaced(const char *at, size_t size, uint64_t count, std::string_view output,
                               uint64_t offset, bool need_first, Replaced &replaced) {
    if (count == 0 || size == 0) return;
    std::vector<std::string> lacking;
    if (!lacking_characters(at, size, count, output, lacking)) {
        lacking.clear();
        replaced_by_halves(at, size, count, offset, need_first, replaced);
        return;
    }
    for (uint64_t i = 0; i < lacking.size(); ++i) {
        if (!got_replacement(lacking[i])) continue;
        if (replaced.count++ == 0 && need_first) {
            size_t where = 0, length = 0;
            replaced.first_offset = offset + (locate(at, size, i, where, length) ? where : 0);
            replaced.first_bytes = lacking[i];
        }
    }
}

void InputProbe::replaced_by_halves(const char *at, size_t size, uint64_t count, uint64_t offset,
                                    bool need_first, Replaced &replaced) {
    if (count == 0 || size == 0) return;
    const size_t first = first_length(at, size);
    if (first == 0) return; // the module takes no character here: nothing to tell
    if (first == size) {
        if (!got_replacement(std::string(at, size))) return;
        if (replaced.count++ == 0 && need_first) {
            replaced.first_offset = offset;
            replaced.first_bytes.assign(at, size);
        }
        return;
    }
    auto [half, left] = count_prefix(at, std::max(size / 2, first));
    if (half == 0 || half >= size) return;
    left = std::min(left, count);
    replaced_by_halves(at, half, left, offset, need_first, replaced);
    replaced_by_halves(at + half, size - half, count - left, offset + half, need_first, replaced);
}

void Replaced::add(const Replaced &later, uint64_t lines_before) {
    if (later.count == 0) return;
    if (count == 0) {
        first_offset = later.first_offset;
        first_lines = lines_before + later.first_lines;
        first_bytes = later.first_bytes;
    }
    count += later.count;
}

} // namespace icv
