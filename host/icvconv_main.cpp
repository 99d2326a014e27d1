// icvconv: converts files through a pair module, in the manner of iconv(1).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "generic_iconv/icv_module.h"
#include "host/auto_source.h"
#include "host/conversion.h"
#include "host/descriptor.h"
#include "host/detect_command.h"
#include "host/diagnostics.h"
#include "host/encoding_alias.h"
#include "host/encoding_name.h"
#include "host/exit_status.h"
#include "host/file_converter.h"
#include "host/icvconv_options.h"
#include "host/in_place.h"
#include "host/input_file.h"
#include "host/module_dir.h"
#include "host/module_loader.h"
#include "host/output_file.h"
#include "host/pair_choice.h"
#include "host/recovery.h"
#include "host/repair_command.h"

#ifndef ICV_VERSION
#error "ICV_VERSION must give the version"
#endif

namespace icv {
namespace {

// Reports each line of `message` and returns `status`.
int fail(const std::string &message, int status) {
    report_lines(message);
    return status;
}

// Without memory there is none for a message of many parts either; the output file of -o is
// left as it was.
int out_of_memory() {
    end_progress_line();
    std::fputs("icvconv: out of memory\n", stderr);
    return EXIT_BAD_INPUT;
}

// Text for standard output (--help, --version, --list). A closed pipe ends the run quietly.
int print(const std::string &text) {
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return EXIT_OK;
    if (errno == EPIPE) return EXIT_BAD_INPUT;
    return fail(std::string("standard output: write error: ") + std::strerror(errno),
                EXIT_BAD_INPUT);
}

int list(const std::string &dir) {
    std::vector<EncodingPair> pairs;
    try {
        pairs = list_modules(dir);
    } catch (const std::filesystem::filesystem_error &e) {
        return fail("cannot list the modules in " + dir + ": " + e.code().message(), EXIT_TROUBLE);
    }
    if (pairs.empty()) return fail("there are no conversion modules in " + dir, EXIT_TROUBLE);
    std::string text;
    for (const EncodingPair &pair : pairs)
        text += pair.from + " -> " + pair.to + "\n";
    return print(text);
}

// Every input is there and is no directory, and every regular one can be opened. With -o this
// is checked before anything is written, since a run that cannot read every input leaves the
// output file as it was. A FIFO or a device is not opened here: opening one can be seen by the
// other side (a writer that waits for a reader would write into a pipe that is closed again),
// and it can be read only once anyway, so it is read when its turn comes, and the output is
// written only if it was read through.
bool inputs_readable(const std::vector<std::string> &files) {
    bool all = true;
    for (const std::string &file : files) {
        if (file == "-") continue;
        struct stat st;
        int err = 0;
        if (stat(file.c_str(), &st) != 0) {
            err = errno;
        } else if (S_ISDIR(st.st_mode)) {
            err = EISDIR;
        } else if (S_ISREG(st.st_mode)) {
            Descriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
            if (fd.get() < 0) err = errno;
        }
        if (err != 0) {
            report(file + ": " + std::strerror(err));
            all = false;
        }
    }
    return all;
}

// Whether reading `fd` would read what standard output appends to it: the same regular file,
// with something left to read (cat(1) refuses such an input the same way).
bool reads_standard_output(int fd) {
    struct stat in, out;
    if (fstat(fd, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
    if (!S_ISREG(out.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino) return false;
    off_t at = lseek(fd, 0, SEEK_CUR);
    return at >= 0 && at < in.st_size;
}

int convert_files(const Options &options, FileConverter &converter, Output &output) {
    std::vector<std::string> files = options.files;
    if (files.empty()) files.emplace_back("-");
    converter.start_output(output);
    int status = EXIT_OK;
    for (const std::string &file : files) {
        const InputFile input(file);
        const bool is_stdin = input.is_stdin;
        const std::string &name = input.name;
        const int fd = input.fd;
        if (!input.usable()) {
            status = worse_status(status, EXIT_TROUBLE);
            continue; // like iconv(1): the other files are still converted
        }
        if (output.is_standard_output() && reads_standard_output(fd)) {
            report(name + ": input file is output file");
            status = worse_status(status, EXIT_TROUBLE);
            continue;
        }
        int file_status = converter.convert(fd, name, is_stdin);
        status = worse_status(status, file_status);
        // What follows bad input would be out of step with what was written: stop here.
        if (file_status == EXIT_BAD_INPUT) break;
    }
    return status;
}

// --recover: completes the copy backs into `files` that were cut short.
int recover_files(const std::vector<std::string> &files) {
    int status = EXIT_OK;
    for (const std::string &file : files) {
        try {
            if (recover(file) == Recovery::nothing) report(file + ": no copy back to complete");
        } catch (const OutputError &e) {
            status = fail(e.what(), EXIT_TROUBLE);
        }
    }
    return status;
}

int run(int argc, char **argv) {
    Options options;
    try {
        options = parse_options(argc, argv);
    } catch (const UsageError &e) {
        report(e.what());
        std::fputs("Try 'icvconv --help' for more information.\n", stderr);
        return EXIT_TROUBLE;
    }
    set_silent(options.silent);
    if (options.help) return print(usage_text());
    if (options.version) return print(std::string("icvconv ") + ICV_VERSION + "\n");
    if (options.recover) return recover_files(options.files);
    std::string dir = find_module_dir(options.module_dir);
    if (options.list) return list(dir);
    if (options.detect) return run_detect(options, dir);

    std::unique_ptr<Module> module;
    std::unique_ptr<Conversion> conversion;
    EncodingPair pair;
    try {
        // -f auto reads with both modules and converts with the one from CP949.
        if (options.auto_source && resolve_encoding_name(options.to, {}).canonical != "UTF-8")
            return fail("-f auto converts to UTF-8 only, not to " + options.to, EXIT_TROUBLE);
        pair = choose_pair(dir, options.auto_source || options.repair ? "MS-CP949" : options.from,
                           options.repair ? "UTF-8" : options.to);
        module = std::make_unique<Module>(Module::load(dir, pair.from, pair.to));
        conversion = std::make_unique<Conversion>(*module, options.flags);
    } catch (const LoadError &e) {
        return fail(e.what(), EXIT_TROUBLE);
    } catch (const std::system_error &e) {
        return fail(e.what(), EXIT_TROUBLE);
    }
    if (options.add_bom && pair.to != UTF8_NAME) {
        report("--add-bom starts UTF-8 output with a BOM, and the output is " + pair.to);
        std::fputs("Try 'icvconv --help' for more information.\n", stderr);
        return EXIT_TROUBLE;
    }
    std::unique_ptr<FileConverter> converter;
    try {
        // A BOM that starts UTF-8 input marks the encoding and is no character of the text.
        converter = std::make_unique<FileConverter>(options, pair, dir, *conversion,
                                                    pair.from == UTF8_NAME && !options.keep_bom);
    } catch (const LoadError &e) {
        return fail(e.what(), EXIT_TROUBLE);
    }
    if (options.in_place) return convert_in_place(options, pair.to, *converter);

    if (options.output) {
        // A copy back that was cut short is completed first; the run stops there, since its
        // inputs may have been what that run read.
        try {
            if (recover(*options.output) == Recovery::completed)
                return fail(*options.output +
                                ": holds the output of the run that was cut short, and nothing "
                                "else was done; run the command again to convert anew",
                            EXIT_TROUBLE);
        } catch (const OutputError &e) {
            return fail(e.what(), EXIT_TROUBLE);
        }
    }
    if (options.output && !inputs_readable(options.files))
        return fail(*options.output + ": left as it was, since not every input can be read",
                    EXIT_TROUBLE);
    std::unique_ptr<Output> output;
    try {
        output =
            options.output ? std::make_unique<Output>(*options.output) : std::make_unique<Output>();
    } catch (const OutputError &e) {
        return fail(e.what(), EXIT_TROUBLE);
    }

    try {
        int status = options.repair ? repair_files(options, dir, *output)
                                    : convert_files(options, *converter, *output);
        if (status == EXIT_OK || status == EXIT_NOT_IDENTICAL) {
            output->commit();
        } else {
            // An output file is replaced only by a complete conversion.
            output->discard();
            if (options.output) report(*options.output + ": left as it was");
        }
        return status;
    } catch (const WriteError &e) {
        output->discard();
        // A closed pipe ends the run quietly, as it ends the standard tools (when SIGPIPE is
        // not ignored, it has already ended this one).
        if (e.error == EPIPE) return EXIT_BAD_INPUT;
        return fail(e.what(), EXIT_BAD_INPUT);
    } catch (const OutputError &e) {
        output->discard();
        return fail(e.what(), EXIT_TROUBLE);
    } catch (const std::bad_alloc &) {
        output->discard();
        return out_of_memory();
    } catch (const LoadError &e) {
        output->discard();
        return fail(e.what(), EXIT_TROUBLE);
    }
}

} // namespace
} // namespace icv

int main(int argc, char **argv) {
    // A failed allocation is reported through an exception, and exceptions need memory of their
    // own: the C++ runtime sets some aside at start-up when it can. A process that is short of
    // even that much would end in std::terminate at its first failed allocation.
    void *room = std::malloc(size_t{64} << 10);
    if (!room) return icv::out_of_memory();
    std::free(room);
    try {
        return icv::run(argc, argv);
    } catch (const std::bad_alloc &) {
        // Unwinding removed the temporary file of -o, if there was one.
        return icv::out_of_memory();
    }
}
