// icvconv: converts files through a pair module, in the manner of iconv(1).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "host/conversion.h"
#include "host/encoding_name.h"
#include "host/icvconv_options.h"
#include "host/module_dir.h"
#include "host/module_loader.h"
#include "host/output_file.h"
#include "host/stream_converter.h"

#ifndef ICV_VERSION
#error "ICV_VERSION must give the version"
#endif

namespace {

// Exit statuses.
constexpr int EXIT_OK = 0;
constexpr int EXIT_BAD_INPUT = 1; // illegal or incomplete input, a failed write
constexpr int EXIT_TROUBLE = 2;   // bad usage, an unreadable input, a module that cannot be loaded

int fail(const std::string &message, int status) {
    std::fprintf(stderr, "icvconv: %s\n", message.c_str());
    return status;
}

int list(const std::string &dir) {
    try {
        for (const icv::EncodingPair &pair : icv::list_modules(dir))
            std::printf("%s -> %s\n", pair.from.c_str(), pair.to.c_str());
    } catch (const std::filesystem::filesystem_error &e) {
        return fail("cannot list the modules in " + dir + ": " + e.code().message(), EXIT_TROUBLE);
    }
    if (std::fflush(stdout) != 0)
        return fail(std::string("standard output: write error: ") + std::strerror(errno),
                    EXIT_BAD_INPUT);
    return EXIT_OK;
}

int convert_files(const icv::Options &options, icv::Conversion &conversion, icv::Output &output) {
    icv::StreamConverter converter(conversion, output, options.buffer_size, options.progress);
    std::vector<std::string> files = options.files;
    if (files.empty()) files.emplace_back("-");
    int status = EXIT_OK;
    for (const std::string &file : files) {
        bool is_stdin = file == "-";
        int fd = is_stdin ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fail(file + ": " + std::strerror(errno), EXIT_TROUBLE);
            status = EXIT_TROUBLE;
            continue; // like iconv(1): the other files are still converted
        }
        icv::Outcome outcome = converter.convert(fd, is_stdin ? "(standard input)" : file);
        if (!is_stdin) close(fd);
        if (outcome == icv::Outcome::unreadable) {
            status = EXIT_TROUBLE;
        } else if (outcome == icv::Outcome::bad_input) {
            // What follows bad input would be out of step with what was written: stop here.
            status = std::max(status, EXIT_BAD_INPUT);
            break;
        }
    }
    return status;
}

} // namespace

int main(int argc, char **argv) {
    // A closed pipe must end in a message and a status, not in a silent death.
    signal(SIGPIPE, SIG_IGN);

    icv::Options options;
    try {
        options = icv::parse_options(argc, argv);
    } catch (const icv::UsageError &e) {
        return fail(std::string(e.what()) + "\nTry 'icvconv --help' for more information.",
                    EXIT_TROUBLE);
    }
    if (options.help) {
        std::fputs(icv::usage_text(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_BAD_INPUT;
    }
    if (options.version) {
        std::printf("icvconv %s\n", ICV_VERSION);
        return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_BAD_INPUT;
    }
    std::string dir = icv::find_module_dir(options.module_dir);
    if (options.list) return list(dir);

    std::unique_ptr<icv::Module> module;
    std::unique_ptr<icv::Conversion> conversion;
    std::unique_ptr<icv::Output> output;
    try {
        module = std::make_unique<icv::Module>(icv::Module::load(dir, options.from, options.to));
        conversion = std::make_unique<icv::Conversion>(*module, options.flags);
        output = options.output ? std::make_unique<icv::Output>(*options.output)
                                : std::make_unique<icv::Output>();
    } catch (const icv::LoadError &e) {
        return fail(e.what(), EXIT_TROUBLE);
    } catch (const std::system_error &e) {
        return fail(e.what(), EXIT_TROUBLE);
    }

    try {
        int status = convert_files(options, *conversion, *output);
        if (status == EXIT_OK)
            output->commit();
        else
            output->discard(); // an output file is replaced only by a complete conversion
        return status;
    } catch (const icv::WriteError &e) {
        output->discard();
        return fail(e.what(), EXIT_BAD_INPUT);
    }
}
