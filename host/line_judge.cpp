#include "host/line_judge.h"

#include <cerrno>
#include <cstring>

namespace icv {

Reading::Reading(const Module &module, Encoding encoding, const CommonSyllables &common)
    : encoding_(encoding), common_(common), conversion_(module), probe_(conversion_, 0),
      out_(256 * 1024) {}

void Reading::read(const char *data, size_t size, uint64_t offset, bool at_end,
                   std::vector<LineReading> &lines) {
    const char *pos = data;
    const char *end = data + size;
    while (pos < end) {
        if (line_bad_) {
            // Nothing more to learn of this line: on to its end.
            const char *nl = static_cast<const char *>(std::memchr(pos, '\n', end - pos));
            if (!nl) {
                line_started_ = true;
                break;
            }
            end_line(false, lines);
            pos = nl + 1;
            continue;
        }
        const char *in = pos;
        size_t in_left = static_cast<size_t>(end - pos);
        int err = 0;
        for (;;) {
            char *out = out_.data();
            size_t room = out_.size();
            if (conversion_.convert(&in, &in_left, &out, &room) != CONVERT_FAILED) break;
            err = errno;
            if (err != E2BIG) break;
            err = 0;
        }
        take_valid(pos, in, lines);
        pos = in;
        if (err == 0) break;
        // Illegal input, or a character cut by the end of the text.
        if (!first_failure_) {
            ReadingFailure failure{
                lines_ + 1, offset + static_cast<uint64_t>(in - data), {}, err == EINVAL};
            failure.bytes = err == EINVAL ? std::string(in, end)
                                          : probe_.illegal_bytes(in, static_cast<size_t>(end - in));
            first_failure_ = std::move(failure);
        }
        // The readers keep nothing after illegal input: the next line starts afresh.
        line_bad_ = true;
        line_started_ = true;
    }
    if (at_end && line_started_) end_line(!line_bad_, lines);
}

void Reading::take_valid(const char *from, const char *to, std::vector<LineReading> &lines) {
    auto count = [&](const char *a, const char *b) {
        const auto *text = reinterpret_cast<const unsigned char *>(a);
        size_t n = static_cast<size_t>(b - a);
        if (encoding_ == Encoding::cp949)
            count_cp949(text, n, line_);
        else
            count_utf8(text, n, common_, line_);
    };
    while (from < to) {
        const char *nl = static_cast<const char *>(std::memchr(from, '\n', to - from));
        if (!nl) {
            count(from, to);
            line_started_ = true;
            return;
        }
        count(from, nl + 1);
        end_line(true, lines);
        from = nl + 1;
    }
}

void Reading::end_line(bool valid, std::vector<LineReading> &lines) {
    lines.push_back({valid, valid ? line_ : TextStats{}});
    ++lines_;
    line_ = {};
    line_started_ = false;
    line_bad_ = false;
}

CommonSyllables common_syllables(const Module &cp949_module) {
    // KS X 1001 holds its 2,350 syllables in rows 0xB0..0xC8, each of 94 codes 0xA1..0xFE.
    std::string rows;
    for (int lead = 0xB0; lead <= 0xC8; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            rows += static_cast<char>(lead);
            rows += static_cast<char>(trail);
        }
    std::string utf8(rows.size() * 2, '\0');
    Conversion conversion(cp949_module);
    const char *in = rows.data();
    size_t in_left = rows.size();
    char *out = utf8.data();
    size_t room = utf8.size();
    CommonSyllables common;
    if (conversion.convert(&in, &in_left, &out, &room) == CONVERT_FAILED) return common;
    for (const char *p = utf8.data(); p + 3 <= out; p += 3) {
        const auto *b = reinterpret_cast<const unsigned char *>(p);
        uint32_t value = (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
        if (value >= 0xAC00 && value <= 0xD7A3) {
            uint32_t i = value - 0xAC00;
            common.bits[i / 64] |= uint64_t{1} << (i % 64);
        }
    }
    return common;
}

} // namespace icv
