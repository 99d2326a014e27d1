#include "host/detect_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/diagnostics.h"
#include "host/encoding_verdict.h"
#include "host/exit_status.h"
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
        bool is_stdin = file == "-";
        std::string name = is_stdin ? "(standard input)" : file;
        int fd = is_stdin ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            report(file + ": " + std::strerror(errno));
            status = worse_detect_status(status, EXIT_TROUBLE);
            continue;
        }
        std::string line;
        int file_status = EXIT_TROUBLE;
        try {
            unsigned jobs = judge_jobs(options.jobs, fd);
            FileTally tally = jobs > 1
                                  ? judge_file(*modules, fd, jobs, options.piece_size, false)
                                  : TextJudge(*modules).judge(fd, false, 0, std::nullopt, false);
            std::string extra;
            Verdict verdict = verdict_of(tally);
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
        if (!is_stdin) close(fd);
        status = worse_detect_status(status, file_status);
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
