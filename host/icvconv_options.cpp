#include "host/icvconv_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "generic_iconv/icv_module.h"

namespace icv {

namespace {

enum LongOnly {
    OPT_REPLACE = 256,
    OPT_HEX,
    OPT_FROM_HEX,
    OPT_FLAGS,
    OPT_PROGRESS,
    OPT_LIST,
    OPT_HELP,
    OPT_VERSION,
    OPT_MODULE_DIR,
    OPT_BUFFER_SIZE,
};

const option long_options[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"replace", no_argument, nullptr, OPT_REPLACE},
    {"hex", no_argument, nullptr, OPT_HEX},
    {"from-hex", no_argument, nullptr, OPT_FROM_HEX},
    {"flags", required_argument, nullptr, OPT_FLAGS},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"list", no_argument, nullptr, OPT_LIST},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"module-dir", required_argument, nullptr, OPT_MODULE_DIR},
    // Not in --help: tests shrink the buffers with it.
    {"buffer-size", required_argument, nullptr, OPT_BUFFER_SIZE},
    {nullptr, 0, nullptr, 0},
};

// An unsigned number in C notation (decimal, 0x hex or 0 octal) of at most `max`.
unsigned long long parse_number(const char *option, const char *text, unsigned long long max) {
    errno = 0;
    char *end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (*text == '\0' || *text == '-' || *text == '+' || *end != '\0' || errno == ERANGE ||
        value > max)
        throw UsageError(std::string("invalid value '") + text + "' for " + option);
    return value;
}

} // namespace

Options parse_options(int argc, char **argv) {
    Options options;
    uint32_t policy_flags = 0;
    std::optional<uint32_t> whole_flags;
    opterr = 0;
    optind = 0; // 0 rather than 1: getopt starts afresh, also on a second parse
    int c;
    while ((c = getopt_long(argc, argv, ":f:t:co:", long_options, nullptr)) != -1) {
        switch (c) {
        case 'f':
            options.from = optarg;
            break;
        case 't':
            options.to = optarg;
            break;
        case 'c':
            policy_flags |= ILLEGAL_DROP;
            break;
        case 'o':
            options.output = optarg;
            break;
        case OPT_REPLACE:
            policy_flags |= INVALID_REPLACE;
            break;
        case OPT_HEX:
            policy_flags |= ILLEGAL_TO_HEX;
            break;
        case OPT_FROM_HEX:
            policy_flags |= ILLEGAL_FROM_HEX | NON_ID_FROM_HEX;
            break;
        case OPT_FLAGS:
            whole_flags = static_cast<uint32_t>(
                parse_number("--flags", optarg, std::numeric_limits<uint32_t>::max()));
            break;
        case OPT_PROGRESS:
            options.progress = true;
            break;
        case OPT_LIST:
            options.list = true;
            break;
        case OPT_HELP:
            options.help = true;
            break;
        case OPT_VERSION:
            options.version = true;
            break;
        case OPT_MODULE_DIR:
            options.module_dir = optarg;
            break;
        case OPT_BUFFER_SIZE:
            options.buffer_size = parse_number("--buffer-size", optarg, MAX_BUFFER_SIZE);
            if (options.buffer_size == 0) throw UsageError("invalid value '0' for --buffer-size");
            break;
        case ':':
            throw UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            if (optopt >= OPT_REPLACE)
                throw UsageError(std::string("option '") + argv[optind - 1] + "' takes no value");
            if (optopt != 0)
                throw UsageError(std::string("unknown option '-") + static_cast<char>(optopt) +
                                 "'");
            throw UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // --flags gives the word; the policy options add their bits to it.
    options.flags = whole_flags.value_or(0) | policy_flags;
    for (int i = optind; i < argc; ++i)
        options.files.emplace_back(argv[i]);
    return options;
}

const char *usage_text() {
    return "Usage: icvconv [OPTION]... [FILE]...\n"
           "Convert text from one encoding to another (by default MS-CP949 to UTF-8).\n"
           "With no FILE, or when FILE is -, read standard input.\n"
           "\n"
           "  -f, --from-code=NAME  encoding of the input (default MS-CP949)\n"
           "  -t, --to-code=NAME    encoding of the output (default UTF-8)\n"
           "  -c                    drop illegal input\n"
           "      --replace         replace illegal input by the replacement character\n"
           "      --hex             write illegal input as hex forms such as IL--A2\n"
           "      --from-hex        turn hex forms IL--XX and NI--XX back into bytes\n"
           "      --flags=N         the whole flags word of the conversion (the options\n"
           "                        above add their bits to it)\n"
           "  -o, --output=FILE     write to FILE instead of standard output; FILE is\n"
           "                        replaced only when the conversion succeeds\n"
           "      --progress        show progress on standard error\n"
           "      --list            list the conversions in the module directory\n"
           "      --module-dir=DIR  look for conversion modules in DIR\n"
           "      --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "\n"
           "The module directory is --module-dir, else $ICV_MODULE_DIR, else the one\n"
           "beside the program, else the installed one.\n"
           "Exit status: 0 success, 1 illegal or incomplete input or a failed write,\n"
           "2 bad usage, an unreadable input or a module that cannot be loaded.\n";
}

} // namespace icv
