#include "host/file_converter.h"

#include <sys/stat.h>

#include "generic_iconv/icv_module.h"
#include "host/diagnostics.h"
#include "host/exit_status.h"

namespace icv {

namespace {

std::string non_identical_note(const std::string &name, uint64_t count, uint32_t flags,
                               const std::string &to) {
    const char *what = flags & NON_ID_DROP       ? "dropped"
                       : flags & NON_ID_TO_HEX   ? "written as NI--XX hex forms"
                       : flags & NON_ID_TRANSLIT ? "transliterated, or replaced where that failed"
                                                 : "replaced";
    return name + ": " + std::to_string(count) +
           (count == 1 ? " character has" : " characters have") + " no counterpart in " + to +
           " and " + (count == 1 ? "was " : "were ") + what;
}

} // namespace

FileConverter::FileConverter(const Options &options, const std::string &to, Conversion &conversion,
                             bool drop_signature)
    : options_(options), to_(to), conversion_(conversion),
      converter_(conversion, output_, options.buffer_size, options.progress) {
    converter_.drop_signature(drop_signature);
}

void FileConverter::start_output(Sink &output) {
    output_.start(output, options_.add_bom);
}

// Threads for the input `fd`: one for standard input and whatever is not a regular file.
unsigned FileConverter::jobs_for(int fd, bool is_stdin) const {
    struct stat st;
    if (is_stdin || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    if (options_.jobs) return *options_.jobs;
    return static_cast<uint64_t>(st.st_size) >= PARALLEL_FILE_SIZE ? available_cores() : 1;
}

int FileConverter::convert(int fd, const std::string &name, bool is_stdin) {
    uint32_t flags = conversion_.flags();
    unsigned jobs = jobs_for(fd, is_stdin);
    if (jobs > 1 && !parallel_)
        parallel_ = std::make_unique<ParallelConverter>(
            conversion_.module(), flags, output_, options_.buffer_size, jobs, options_.piece_size);
    StreamResult result;
    try {
        result = jobs > 1 ? parallel_->convert(fd, name, converter_, options_.progress)
                          : converter_.convert(fd, name);
    } catch (...) {
        // The next input starts afresh, whatever this one left in the conversion.
        conversion_.reset();
        throw;
    }
    int status = EXIT_OK;
    if (result.non_identical > 0) {
        warn(non_identical_note(name, result.non_identical, flags, to_));
        status = EXIT_NOT_IDENTICAL;
    }
    if (result.outcome == Outcome::unreadable) return worse_status(status, EXIT_TROUBLE);
    if (result.outcome == Outcome::bad_input) return worse_status(status, EXIT_BAD_INPUT);
    return status;
}

} // namespace icv
