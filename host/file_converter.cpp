/*
 * Converts one open input at a time and turns the outcome into messages and an exit status.
 * convert() passes the descriptor to convert_stream(), which lets the -f auto source write it
 * where that applies, and else picks the single converter or the threaded one. They share one
 * output sink, which gets its destination from start_output(), so that call comes before the first
 * convert().
 */
#include "host/file_converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "generic_iconv/icv_module.h"
#include "host/diagnostics.h"
#include "host/exit_status.h"

namespace icv {

namespace {

// A character of the input as a message shows it: U+XXXX when the input is UTF-8, else its bytes.
std::string character_shown(const std::string &bytes, bool utf8) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    // The lead byte tells how long the sequence should be; bytes that do not fit are shown in hex
    // instead. EA B0 80 has n = 3, so 0xEA & 0x0F gives 0xA, and two steps of six bits give 0x2B0
    // and then 0xAC00: "U+AC00".
    const size_t expected = n == 0 ? 0 : b[0] < 0x80 ? 1 : b[0] < 0xE0 ? 2 : b[0] < 0xF0 ? 3 : 4;
    if (utf8 && n == expected && (n == 1 || b[0] >= 0xC2)) {
        uint32_t value = n == 1 ? b[0] : b[0] & (0x7F >> n);
        for (size_t i = 1; i < n; ++i)
            value = value << 6 | (b[i] & 0x3F);
        char text[16];
        std::snprintf(text, sizeof text, "U+%04X", value);
        return text;
    }
    return hex_bytes(bytes);
}

std::string non_identical_note(const std::string &name, const StreamResult &result, uint32_t flags,
                               const std::string &from, const std::string &to) {
    const uint64_t count = result.non_identical;
    // Drop and hex win over transliteration, so its bit counts only when neither of theirs is set;
    // the choice of words below keeps the same order.
    const bool translit = !(flags & (NON_ID_DROP | NON_ID_TO_HEX)) && (flags & NON_ID_TRANSLIT);
    std::string note = name + ": " + std::to_string(count) +
                       (count == 1 ? " character has" : " characters have") +
                       " no counterpart in " + to;
    const Replaced &replaced = result.replaced;
    // Transliteration falls back to replacement for some characters, so the two are told apart: 5
    // characters of which 2 were replaced read "3 transliterated and 2 replaced".
    if (translit && replaced.count > 0)
        return note + ": " + std::to_string(count - replaced.count) + " transliterated and " +
               std::to_string(replaced.count) + " replaced, the first replaced at line " +
               std::to_string(replaced.first_lines + 1) + ", byte " +
               std::to_string(replaced.first_offset) + " (" +
               character_shown(replaced.first_bytes, from == "UTF-8") + ")";
    const char *what = flags & NON_ID_DROP     ? "dropped"
                       : flags & NON_ID_TO_HEX ? "written as NI--XX hex forms"
                       : translit              ? "transliterated"
                                               : "replaced";
    return note + " and " + (count == 1 ? "was " : "were ") + what;
}

} // namespace

FileConverter::FileConverter(const Options &options, const EncodingPair &pair,
                             const std::string &dir, Conversion &conversion, bool drop_signature)
    : options_(options), pair_(pair), conversion_(conversion),
      converter_(conversion, output_, options.buffer_size, options.progress) {
    converter_.drop_signature(drop_signature);
    // At most one of the two helpers exists: -f auto looks at each input before converting, while
    // a fixed CP949 source is checked for UTF-8 only after the conversion.
    if (options.auto_source)
        auto_source_ = make_auto_source(dir, conversion, output_, options.piece_size);
    else if (pair.from == "MS-CP949" || pair.from == "CP949")
        already_utf8_.emplace(dir);
}

void FileConverter::start_output(Sink &output) {
    output_.start(output, options_.add_bom);
}

// Threads for the input `fd`: one for standard input and whatever is not a regular file.
unsigned FileConverter::jobs_for(int fd, bool is_stdin) const {
    struct stat st;
    if (is_stdin || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    // An explicit --jobs holds for a regular file of any size; the size decides only without it.
    if (options_.jobs) return *options_.jobs;
    return static_cast<uint64_t>(st.st_size) >= PARALLEL_FILE_SIZE ? available_cores() : 1;
}

// With -f auto, what needs no conversion is written as it is, and the rest converted from CP949.
StreamResult FileConverter::convert_stream(int fd, const std::string &name, bool is_stdin) {
    int convert_fd = fd;
    if (auto_source_) {
        if (std::optional<StreamResult> written =
                auto_source_->write(fd, name, options_.jobs, convert_fd))
            return *written;
        // write() may have put another descriptor into convert_fd, so whether this is standard
        // input is asked again of the one that will be read.
        is_stdin = convert_fd == STDIN_FILENO;
    }
    const unsigned jobs = jobs_for(convert_fd, is_stdin);
    // Built once and kept for later inputs, so its thread count is that of the first input that
    // needed it.
    if (jobs > 1 && !parallel_)
        parallel_ =
            std::make_unique<ParallelConverter>(conversion_.module(), conversion_.flags(), output_,
                                                options_.buffer_size, jobs, options_.piece_size);
    return jobs > 1 ? parallel_->convert(convert_fd, name, converter_, options_.progress)
                    : converter_.convert(convert_fd, name);
}

int FileConverter::convert(int fd, const std::string &name, bool is_stdin) {
    const uint32_t flags = conversion_.flags();
    StreamResult result;
    try {
        result = convert_stream(fd, name, is_stdin);
    } catch (...) {
        // The next input starts afresh, whatever this one left in the conversion.
        conversion_.reset();
        throw;
    }
    int status = EXIT_OK;
    // Bad input already fails the run, so the note is an error there; a conversion that went
    // through gets a warning and status 3.
    if (already_utf8_ && !is_stdin && result.outcome != Outcome::unreadable &&
        already_utf8_->check(fd)) {
        if (result.outcome == Outcome::bad_input) {
            report(already_utf8_message(name));
        } else {
            warn(already_utf8_message(name) + "; converted as " + pair_.from + " all the same");
            status = EXIT_NOT_IDENTICAL;
        }
    }
    if (result.non_identical > 0) {
        warn(non_identical_note(name, result, flags, pair_.from, pair_.to));
        status = EXIT_NOT_IDENTICAL;
    }
    // Status 3 from above gives way here: with bad input as well, the result is 1.
    if (result.outcome == Outcome::unreadable) return worse_status(status, EXIT_TROUBLE);
    if (result.outcome == Outcome::bad_input) return worse_status(status, EXIT_BAD_INPUT);
    return status;
}

} // namespace icv
