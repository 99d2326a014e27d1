/*
 * Loads each input whole, makes sure that it is UTF-8, looks for a wrong conversion in it and
 * writes the repaired text, or the text as it came when none is found. The inputs go one after the
 * other into the same sink, and the worst status among them is returned. An input that cannot be
 * read is passed over, but one with bad content ends the run.
 */
#include "host/repair_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/diagnostics.h"
#include "host/encoding_verdict.h"
#include "host/exit_status.h"
#include "host/input_file.h"
#include "host/mojibake.h"
#include "host/text_judge.h"

namespace icv {

namespace {

// The whole of `fd`, up to MAX_MOJIBAKE_FILE bytes; no value after a read error.
std::optional<std::string> read_whole(int fd, bool &too_large) {
    // Both failures return no value; `too_large` is what tells them apart, and the caller must set
    // it to false beforehand.
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, static_cast<size_t>(n));
        // Checked after the append, so a file of exactly the limit passes, and at most one buffer
        // more than the limit is held before giving up.
        if (text.size() > MAX_MOJIBAKE_FILE) {
            too_large = true;
            return std::nullopt;
        }
    }
}

// Where `text` stops being valid UTF-8, as the UTF-8 reader sees it.
std::optional<ReadingFailure> utf8_failure(const ReadingModules &modules, const std::string &text) {
    Reading reading(modules.utf8, Encoding::utf8, *modules.kinds);
    // Filled by read() but not used here; only the first failure matters.
    std::vector<LineReading> lines;
    reading.read(text.data(), text.size(), 0, true, lines);
    return reading.first_failure();
}

// Each return of EXIT_BAD_INPUT comes before any write, so a refused input adds nothing to the
// output, while that of the inputs before it stays.
int repair_one(const ReadingModules &modules, const std::string &name, const std::string &text,
               Sink &output) {
    if (std::optional<ReadingFailure> f = utf8_failure(modules, text)) {
        report(name + ":" + std::to_string(f->line) +
               ": not UTF-8: " + (f->incomplete ? "incomplete character" : "illegal input") +
               " at byte " + std::to_string(f->offset) +
               (f->bytes.empty() ? "" : " (" + bytes_field(f->bytes) + ")"));
        report(name + ": --repair undoes wrong conversions that wrote UTF-8; to convert CP949 "
                      "use -f auto");
        return EXIT_BAD_INPUT;
    }
    // Runs only on text that passed the UTF-8 check above.
    std::optional<Mojibake> found = find_mojibake(modules, text);
    if (!found) {
        warn(name + ": no mojibake recognised, written unchanged");
        output.write(text.data(), text.size());
        return EXIT_OK;
    }
    if (!found->exact) {
        report(name + ":" + std::to_string(found->line) + ": " + chain_description(found->chain) +
               ", but it cannot be undone exactly: at byte " + std::to_string(found->offset) + " " +
               found->what +
               " stands for bytes that the wrong conversion lost; nothing was written");
        return EXIT_BAD_INPUT;
    }
    // Written before the message, so that "undone" is not claimed when the write throws.
    output.write(found->repaired.data(), found->repaired.size());
    warn(name + ": " + chain_description(found->chain) + ", undone");
    // Characters lost earlier are only warned about: the last conversion was still undone exactly,
    // so the status stays EXIT_OK.
    if (found->lost > 0)
        warn(name + ":" + std::to_string(found->first_lost_line) + ": " +
             std::to_string(found->lost) +
             (found->lost == 1 ? " replacement character (U+FFFD) stands"
                               : " replacement characters (U+FFFD) stand") +
             " for text that an earlier conversion lost for good");
    return EXIT_OK;
}

} // namespace

int repair_files(const Options &options, const std::string &dir, Sink &output) {
    // Loaded once, before any input is opened, so a missing module ends the run with nothing
    // written.
    ReadingModules modules = load_reading_modules(dir, "--repair");
    std::vector<std::string> files = options.files;
    if (files.empty()) files.emplace_back("-");
    int status = EXIT_OK;
    for (const std::string &file : files) {
        InputFile input(file);
        const std::string &name = input.name;
        if (!input.usable()) {
            status = worse_status(status, EXIT_TROUBLE);
            continue;
        }
        bool too_large = false;
        std::optional<std::string> text = read_whole(input.fd, too_large);
        // Saved before the reset below, which may change errno; it is used only when the read
        // failed for a reason other than size.
        int err = errno;
        // The text is in memory by now, so the input is let go before the slower work on it.
        input.opened.reset();
        if (!text) {
            report(name + (too_large ? ": larger than 256 MiB, more than --repair reads"
                                     : ": read error: " + std::string(std::strerror(err))));
            status = worse_status(status, EXIT_TROUBLE);
            continue;
        }
        int file_status = repair_one(modules, name, *text, output);
        // An earlier EXIT_TROUBLE is not forgotten when a later input goes well.
        status = worse_status(status, file_status);
        if (file_status == EXIT_BAD_INPUT) break; // as a conversion stops at bad input
    }
    return status;
}

} // namespace icv
