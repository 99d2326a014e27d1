#include "host/in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "host/backup.h"
#include "host/descriptor.h"
#include "host/diagnostics.h"
#include "host/exit_status.h"
#include "host/output_file.h"
#include "host/recovery.h"

namespace icv {

namespace {

// What became of a file, in the order of the summary.
enum Fate {
    CONVERTED,
    NOT_IDENTICAL,    // converted, with characters that the target lacks
    SAME_FILE,        // converted before in this run, under this name or another (a hard link)
    COMPLETED_BEFORE, // a copy back cut short was completed, and the file was not converted again
    ILLEGAL_INPUT,
    WRITE_FAILED,
    NO_MEMORY,
    UNREADABLE,
    NOT_REPLACED,
    FATES,
};

int status_of(Fate fate) {
    switch (fate) {
    case CONVERTED:
    case SAME_FILE:
        return EXIT_OK;
    case NOT_IDENTICAL:
        return EXIT_NOT_IDENTICAL;
    case ILLEGAL_INPUT:
    case WRITE_FAILED:
    case NO_MEMORY:
        return EXIT_BAD_INPUT;
    default:
        return EXIT_TROUBLE;
    }
}

// For the summary: "2 converted already", "2 with illegal input" (of the files left as they
// were, which come from ILLEGAL_INPUT on).
const char *const SAID_AS[FATES] = {
    nullptr,
    nullptr,
    "converted already",
    "completed from a run cut short",
    "with illegal input",
    "that could not be written",
    "for want of memory",
    "that cannot be read",
    "that cannot be replaced",
};

// The files that this run converted or completed, which it does not convert a second time.
using FileId = std::pair<dev_t, ino_t>;
using FileIds = std::set<FileId>;

FileId id_of(const struct stat &st) {
    return {st.st_dev, st.st_ino};
}

// `text` as one word of a shell command.
std::string shell_word(const std::string &text) {
    if (!text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789_-./+,:@%") == std::string::npos)
        return text;
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The file as it stands stays: said once the reason is.
Fate left(const std::string &file, Fate fate) {
    report(file + ": left as it was");
    return fate;
}

Fate convert_file(const std::string &file, const Options &options, FileConverter &converter,
                  FileIds &converted) {
    try {
        // Completing a copy back cut short gives the file the converted text of that run; it is
        // not converted again, which would convert it twice.
        if (recover(file) == Recovery::completed) {
            struct stat now;
            if (stat(file.c_str(), &now) == 0) converted.insert(id_of(now));
            report(file + ": holds the converted text of the run that was cut short, which is now "
                          "complete; it was not converted again");
            return COMPLETED_BEFORE;
        }
    } catch (const OutputError &e) {
        report_lines(e.what());
        return NOT_REPLACED;
    }
    // Not blocking: a FIFO is refused below, not waited for.
    Descriptor in(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || fstat(in.get(), &st) != 0) {
        report(file + ": " + std::strerror(errno));
        return UNREADABLE;
    }
    if (S_ISDIR(st.st_mode)) {
        report(file + ": is a directory; to convert every file under it: find " + shell_word(file) +
               " -type f -exec icvconv -i {} + (with the same options)");
        return UNREADABLE;
    }
    if (!S_ISREG(st.st_mode)) {
        report(file + ": not a regular file; -i converts regular files only");
        return UNREADABLE;
    }
    if (converted.contains(id_of(st))) {
        report(file + ": converted already in this run (under this name or another); not "
                      "converted again");
        return SAME_FILE;
    }
    std::optional<Backup> backup;
    std::optional<Output> output;
    try {
        if (options.backup) backup.emplace(file, *options.backup, in.get(), st);
        output.emplace(file);
    } catch (const OutputError &e) {
        report_lines(e.what());
        return left(file, NOT_REPLACED);
    }
    int status;
    try {
        converter.start_output(*output);
        status = converter.convert(in.get(), file, false);
    } catch (const WriteError &e) {
        report_lines(e.what());
        return left(file, WRITE_FAILED);
    } catch (const std::bad_alloc &) {
        report(file + ": out of memory");
        return left(file, NO_MEMORY);
    }
    // Only a complete conversion replaces the file.
    if (status == EXIT_BAD_INPUT) return left(file, ILLEGAL_INPUT);
    if (status == EXIT_TROUBLE) return left(file, UNREADABLE);
    try {
        // The backup is whole on disk before the file changes.
        if (backup) backup->make(output->replaces_file());
    } catch (const OutputError &e) {
        report_lines(e.what());
        return left(file, NOT_REPLACED);
    }
    in.reset();
    try {
        output->commit();
    } catch (const WriteError &e) {
        report_lines(e.what()); // which says what became of the file
        return WRITE_FAILED;
    } catch (const OutputError &e) {
        report_lines(e.what());
        return NOT_REPLACED;
    }
    // The file that was written in place, or the new one in its place.
    converted.insert(id_of(st));
    struct stat now;
    if (stat(file.c_str(), &now) == 0) converted.insert(id_of(now));
    return status == EXIT_NOT_IDENTICAL ? NOT_IDENTICAL : CONVERTED;
}

// "5 files: 3 converted (1 with characters that TO lacks), 2 left as they were (1 with illegal
// input, 1 that cannot be read)".
std::string summary(const uint64_t (&count)[FATES], const std::string &to) {
    uint64_t all = 0, left = 0;
    for (int fate = CONVERTED; fate < FATES; ++fate) {
        all += count[fate];
        if (fate >= ILLEGAL_INPUT) left += count[fate];
    }
    std::string text = std::to_string(all) + (all == 1 ? " file: " : " files: ") +
                       std::to_string(count[CONVERTED] + count[NOT_IDENTICAL]) + " converted";
    if (count[NOT_IDENTICAL] > 0)
        text +=
            " (" + std::to_string(count[NOT_IDENTICAL]) + " with characters that " + to + " lacks)";
    for (int fate = SAME_FILE; fate < ILLEGAL_INPUT; ++fate)
        if (count[fate] > 0) text += ", " + std::to_string(count[fate]) + " " + SAID_AS[fate];
    if (left == 0) return text;
    text +=
        ", " + std::to_string(left) + (left == 1 ? " left as it was (" : " left as they were (");
    const char *separator = "";
    for (int fate = ILLEGAL_INPUT; fate < FATES; ++fate) {
        if (count[fate] == 0) continue;
        text += separator + std::to_string(count[fate]) + " " + SAID_AS[fate];
        separator = ", ";
    }
    return text + ")";
}

} // namespace

int convert_in_place(const Options &options, const std::string &to, FileConverter &converter) {
    uint64_t count[FATES] = {};
    int status = EXIT_OK;
    FileIds converted;
    for (const std::string &file : options.files) {
        Fate fate = convert_file(file, options, converter, converted);
        ++count[fate];
        status = worse_status(status, status_of(fate));
    }
    report(summary(count, to));
    return status;
}

} // namespace icv
