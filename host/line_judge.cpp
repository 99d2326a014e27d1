/*
 * Runs text through a module's conversion to judge and count it line by line. Reading::read
 * converts and hands each valid stretch to take_valid, or, once a line has proved bad, skips to
 * its line end; end_line closes a line either way and resets the per-line state. That state lives
 * in the object, so a line may span several calls, which must come in text order. character_kinds
 * builds the table that the counting consults.
 */
#include "host/line_judge.h"

#include <cerrno>
#include <cstring>

namespace icv {

Reading::Reading(const Module &module, Encoding encoding, const CharacterKinds &kinds)
    : encoding_(encoding), kinds_(kinds), conversion_(module), probe_(conversion_, 0),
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
        // Each round offers the whole output buffer again. E2BIG means only that it filled up, so
        // the loop goes on from where `in` stopped, after take_valid has dealt with what this
        // round converted and before the next overwrites it.
        for (;;) {
            char *out = out_.data();
            size_t room = out_.size();
            const char *from = in;
            size_t result = conversion_.convert(&in, &in_left, &out, &room);
            err = result == CONVERT_FAILED ? errno : 0;
            // The text is counted in UTF-8: CP949 in what its conversion wrote, which has the
            // same line ends.
            if (encoding_ == Encoding::cp949)
                take_valid(out_.data(), out, lines);
            else
                take_valid(from, in, lines);
            if (err != E2BIG) break;
        }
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
    // A last line without a line end still gets its entry; a text that ends in '\n' adds no empty
    // line.
    if (at_end && line_started_) end_line(!line_bad_, lines);
}

void Reading::take_valid(const char *from, const char *to, std::vector<LineReading> &lines) {
    while (from < to) {
        const char *nl = static_cast<const char *>(std::memchr(from, '\n', to - from));
        const char *stop = nl ? nl + 1 : to;
        count_utf8(reinterpret_cast<const unsigned char *>(from), static_cast<size_t>(stop - from),
                   kinds_, line_);
        if (!nl) {
            line_started_ = true;
            return;
        }
        end_line(true, lines);
        from = stop;
    }
}

// An invalid line is entered with empty counts, because line_ may already hold those of its valid
// beginning.
void Reading::end_line(bool valid, std::vector<LineReading> &lines) {
    lines.push_back({valid, valid ? line_ : TextStats{}});
    ++lines_;
    line_ = {};
    line_started_ = false;
    line_bad_ = false;
}

std::unique_ptr<CharacterKinds> character_kinds(const Module &cp949_module) {
    auto kinds = std::make_unique<CharacterKinds>();
    for (uint32_t c = 0xAC00; c <= 0xD7A3; ++c)
        kinds->kind[c] = KIND_HANGUL | KIND_EXTENDED;
    for (uint32_t c = 0xF700; c <= 0xF7BB; ++c)
        kinds->kind[c] = KIND_USER_DEFINED;
    // KS X 1001 holds its 2,350 syllables in rows 0xB0..0xC8, each of 94 codes 0xA1..0xFE:
    // their conversion tells which they are.
    std::string rows;
    for (int lead = 0xB0; lead <= 0xC8; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            rows += static_cast<char>(lead);
            rows += static_cast<char>(trail);
        }
    // 25 rows of 94 make 2,350 codes, 4,700 bytes; at three UTF-8 bytes each they need 7,050, and
    // the buffer has 9,400.
    std::string utf8(rows.size() * 2, '\0');
    Conversion conversion(cp949_module);
    const char *in = rows.data();
    size_t in_left = rows.size();
    char *out = utf8.data();
    size_t room = utf8.size();
    if (conversion.convert(&in, &in_left, &out, &room) == CONVERT_FAILED)
        throw LoadError(cp949_module.path() + ": does not convert KS X 1001's syllables");
    for (const char *p = utf8.data(); p + 3 <= out; p += 3) {
        const auto *b = reinterpret_cast<const unsigned char *>(p);
        // Joins the payload bits of a three-byte sequence: EA B0 80 gives 0xA000 | 0xC00 | 0 =
        // 0xAC00.
        uint32_t value = (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
        // Syllables found here lose KIND_EXTENDED; those that the rows don't yield keep it from
        // the first loop.
        if (kinds->kind[value] & KIND_HANGUL) kinds->kind[value] = KIND_HANGUL;
    }
    return kinds;
}

} // namespace icv
