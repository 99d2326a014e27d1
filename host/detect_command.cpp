/*
 * Gives one result line on standard output for each input, in the order given, and folds the
 * inputs' statuses into one. The modules are loaded once and serve all inputs; each input is
 * tallied, and its verdict, line and status are drawn from that tally. An input that cannot be
 * read is reported and the loop goes on, while a failed load or a failed write to standard output
 * ends the run with EXIT_TROUBLE.
 */
#include "host/detect_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/diagnostics.h"
#include "host/encoding_verdict.h"
#include "host/exit_status.h"
#include "host/input_file.h"
#include "host/mojibake.h"
#include "host/text_judge.h"

namespace icv {

int run_detect(const Options &options, const std::string &dir) {
    std::optional<ReadingModules> modules;
    try {
        modules.emplace(load_reading_modules(dir, "--detect"));
    } catch (const LoadError &e) {
        report(e.what());
        return EXIT_TROUBLE;
    }
    std::vector<std::string> files = options.files;
    if (files.empty()) files.emplace_back("-");
    int status = EXIT_OK;
    for (const std::string &file : files) {
        const InputFile input(file);
        const bool is_stdin = input.is_stdin;
        const std::string &name = input.name;
        const int fd = input.fd;
        if (!input.usable()) {
            status = worse_detect_status(status, EXIT_TROUBLE);
            continue;
        }
        std::string line;
        // Stands when a ReadFailure cuts the judging short, so the input still counts as trouble.
        int file_status = EXIT_TROUBLE;
        try {
            unsigned jobs = judge_jobs(options.jobs, fd);
            FileTally tally = jobs > 1
                                  ? judge_file(*modules, fd, jobs, options.piece_size, false)
                                  : TextJudge(*modules).judge(fd, false, 0, std::nullopt, false);
            std::string extra;
            Verdict verdict = verdict_of(tally);
            // Asked only when the whole text reads as UTF-8. The descriptor is used a second time
            // here, which a pipe on standard input could not serve.
            if ((verdict == Verdict::utf8 || verdict == Verdict::both) && !is_stdin)
                extra = mojibake_fields(*modules, fd);
            line = detect_line(name, tally, extra) + "\n";
            file_status = detect_status(verdict_of(tally));
        } catch (const ReadFailure &e) {
            report(name + ": read error: " +
                   (e.error == EFBIG ? std::string("64 MiB without a byte below 0x80, where no "
                                                   "reading can be sure to stand between "
                                                   "characters")
                                     : std::strerror(e.error)));
        }
        status = worse_detect_status(status, file_status);
        // Empty only after a read failure, as a finished line has at least its line end.
        if (line.empty()) continue;
        if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            if (errno != EPIPE)
                report(std::string("standard output: write error: ") + std::strerror(errno));
            return EXIT_TROUBLE;
        }
    }
    return status;
}

} // namespace icv
