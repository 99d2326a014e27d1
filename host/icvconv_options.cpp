/*
 * Turns the command line into an Options value, or throws UsageError, and holds the --help text.
 * parse_options() walks the arguments with getopt_long and gathers the conversion policies in
 * local variables, because what -c means depends on options that may come later. Only after the
 * loop are these folded into one flags word, the file names collected and the combinations of
 * options checked. The helpers above it each translate the value of an option. getopt keeps its
 * state in globals (optind, optarg, optopt), so two parses must not run at the same time.
 */
#include "host/icvconv_options.h"

#include <getopt.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "generic_iconv/icv_module.h"
#include "host/encoding_alias.h"

namespace icv {

namespace {

// The codes start at 256, above every character, so that none can equal a short option's letter.
// OPT_REPLACE must stay the lowest: the error branch of parse_options() takes any code from it
// upwards as an option that has only a long form.
enum LongOnly {
    OPT_REPLACE = 256,
    OPT_HEX,
    OPT_FROM_HEX,
    OPT_NON_ID,
    OPT_FLAGS,
    OPT_PROGRESS,
    OPT_MODULE_DIR,
    OPT_BUFFER_SIZE,
    OPT_JOBS,
    OPT_PIECE_SIZE,
    OPT_RECOVER,
    OPT_DETECT,
    OPT_REPAIR,
    OPT_BACKUP,
    OPT_KEEP_BOM,
    OPT_ADD_BOM,
};

// With a null third field getopt_long returns the fourth, so an entry with a letter shares the
// case of the short option. The entry of zeros ends the table. getopt_long also accepts
// unambiguous abbreviations, such as --det for --detect, so a new name can make a shortened one
// that worked before ambiguous.
const option long_options[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"replace", no_argument, nullptr, OPT_REPLACE},
    {"hex", no_argument, nullptr, OPT_HEX},
    {"from-hex", no_argument, nullptr, OPT_FROM_HEX},
    {"non-id", required_argument, nullptr, OPT_NON_ID},
    {"flags", required_argument, nullptr, OPT_FLAGS},
    {"progress", optional_argument, nullptr, OPT_PROGRESS},
    {"silent", no_argument, nullptr, 's'},
    {"list", no_argument, nullptr, 'l'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"module-dir", required_argument, nullptr, OPT_MODULE_DIR},
    {"jobs", required_argument, nullptr, OPT_JOBS},
    {"recover", no_argument, nullptr, OPT_RECOVER},
    {"detect", no_argument, nullptr, OPT_DETECT},
    {"repair", no_argument, nullptr, OPT_REPAIR},
    {"in-place", no_argument, nullptr, 'i'},
    {"backup", required_argument, nullptr, OPT_BACKUP},
    {"keep-bom", no_argument, nullptr, OPT_KEEP_BOM},
    {"add-bom", no_argument, nullptr, OPT_ADD_BOM},
    // Not in --help: tests shrink the buffers with it.
    {"buffer-size", required_argument, nullptr, OPT_BUFFER_SIZE},
    // Nor this: tests cut files into small pieces with it.
    {"piece-size", required_argument, nullptr, OPT_PIECE_SIZE},
    {nullptr, 0, nullptr, 0},
};

// An unsigned number in C notation (decimal, 0x hex or 0 octal) of at most `max`.
unsigned long long parse_number(const char *option, const char *text, unsigned long long max) {
    // strtoull reports overflow only through errno and leaves it alone on success, so an old
    // ERANGE would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 0);
    // An empty text needs its own test, since it leaves `end` at the terminator just as a complete
    // number does. A leading minus is refused because strtoull would wrap "-1" round to the
    // largest value. Trailing text such as the k of "12k" is caught by `*end`.
    if (*text == '\0' || *text == '-' || *text == '+' || *end != '\0' || errno == ERANGE ||
        value > max)
        throw UsageError(std::string("invalid value '") + text + "' for " + option);
    return value;
}

// Replacing is what happens when no policy bit is set, hence 0. The caller keeps the result in an
// optional, so that an explicit "replace" can still be told from no --non-id at all.
uint32_t non_id_flags(const char *choice) {
    if (std::strcmp(choice, "replace") == 0) return 0;
    if (std::strcmp(choice, "drop") == 0) return NON_ID_DROP;
    if (std::strcmp(choice, "hex") == 0) return NON_ID_TO_HEX;
    if (std::strcmp(choice, "translit") == 0) return NON_ID_TRANSLIT;
    throw UsageError(std::string("invalid value '") + choice +
                     "' for --non-id: use replace, drop, hex or translit");
}

// Takes the //IGNORE and //TRANSLIT suffixes off an encoding name.
std::string without_suffixes(const char *option, const char *given, bool &ignore, bool &translit) {
    std::optional<NameWithSuffixes> split = split_suffixes(given);
    if (!split)
        throw UsageError(std::string("unknown suffix in '") + given + "' for " + option +
                         ": only //IGNORE and //TRANSLIT are known");
    // The suffixes only ever switch a policy on: after -f CP949//IGNORE, a plain -t UTF-8 leaves
    // `ignore` set. Both options feed the same two variables, so it does not matter which name
    // carries the suffix.
    ignore = ignore || split->ignore;
    translit = translit || split->translit;
    return split->name;
}

} // namespace

Options parse_options(int argc, char **argv) {
    Options options;
    uint32_t illegal_flags = 0;
    std::optional<uint32_t> non_id; // the last --non-id
    bool drop = false;              // -c or //IGNORE
    bool translit = false;          // //TRANSLIT
    uint32_t from_hex = 0;
    std::optional<uint32_t> whole_flags;
    // Needed beside options.output, which "-o -" leaves empty: without it the check for -i could
    // not see that -o was given.
    bool output_given = false; // -o, also "-o -"
    // Keeps getopt from printing messages of its own; errors leave this function as UsageError,
    // and the caller reports them.
    opterr = 0;
    optind = 0; // 0 rather than 1: getopt starts afresh, also on a second parse
    int c;
    // The leading colon makes getopt return ':' for a missing value instead of '?', which lets the
    // two errors have different messages.
    while ((c = getopt_long(argc, argv, ":f:t:co:islhV", long_options, nullptr)) != -1) {
        switch (c) {
        case 'f':
            options.from = without_suffixes("-f", optarg, drop, translit);
            break;
        case 't':
            options.to = without_suffixes("-t", optarg, drop, translit);
            break;
        case 'c':
            drop = true;
            break;
        case 'o':
            // Checked here, so that a run that could never write its output does no work.
            if (*optarg == '\0') throw UsageError("the output file name is empty");
            output_given = true;
            // The last -o wins, so "-o a -o -" must clear the name that the first one stored.
            if (std::strcmp(optarg, "-") == 0)
                options.output.reset();
            else
                options.output = optarg;
            break;
        case 'i':
            options.in_place = true;
            break;
        case 's':
            options.silent = true;
            break;
        case 'l':
            options.list = true;
            break;
        case 'h':
            // Only noted here, and parsing goes on: a bad option elsewhere on the line still
            // throws, and then no help is printed.
            options.help = true;
            break;
        case 'V':
            options.version = true;
            break;
        case OPT_REPLACE:
            // Policies for illegal input add up rather than replace each other. With --replace and
            // --hex both bits are set, and the order of precedence that --help gives decides
            // between them.
            illegal_flags |= INVALID_REPLACE;
            break;
        case OPT_HEX:
            illegal_flags |= ILLEGAL_TO_HEX;
            break;
        case OPT_FROM_HEX:
            from_hex = FROM_HEX_FLAGS;
            break;
        case OPT_NON_ID:
            // Assigned, not added, so the last --non-id counts: "--non-id=drop --non-id=hex"
            // leaves hex alone.
            non_id = non_id_flags(optarg);
            break;
        case OPT_FLAGS:
            // The limit passed to parse_number() makes the cast lossless; 0x100000000 is refused
            // instead of being cut to 0.
            whole_flags = static_cast<uint32_t>(
                parse_number("--flags", optarg, std::numeric_limits<uint32_t>::max()));
            break;
        case OPT_PROGRESS:
            // optarg is null when no value is given, so this test must come before strcmp. An
            // optional value is taken only after '=': in "--progress lines" the second word is a
            // file name.
            if (!optarg || std::strcmp(optarg, "auto") == 0)
                options.progress = ProgressMode::standard;
            else if (std::strcmp(optarg, "lines") == 0)
                options.progress = ProgressMode::lines;
            else
                throw UsageError(std::string("invalid value '") + optarg +
                                 "' for --progress: use lines, or give no value");
            break;
        case OPT_MODULE_DIR:
            options.module_dir = optarg;
            break;
        case OPT_BUFFER_SIZE:
            options.buffer_size = parse_number("--buffer-size", optarg, MAX_BUFFER_SIZE);
            // parse_number() has only an upper limit, so zero is refused separately, however it
            // was spelled.
            if (options.buffer_size == 0) throw UsageError("invalid value '0' for --buffer-size");
            break;
        case OPT_JOBS:
            options.jobs = static_cast<unsigned>(parse_number("--jobs", optarg, MAX_JOBS));
            if (*options.jobs == 0) throw UsageError("invalid value '0' for --jobs");
            break;
        case OPT_DETECT:
            options.detect = true;
            break;
        case OPT_REPAIR:
            options.repair = true;
            break;
        case OPT_PIECE_SIZE:
            // The limit is 2 to the 30th, 1073741824, and that value itself is still accepted.
            options.piece_size = parse_number("--piece-size", optarg, size_t{1} << 30);
            if (options.piece_size == 0) throw UsageError("invalid value '0' for --piece-size");
            break;
        case OPT_RECOVER:
            options.recover = true;
            break;
        // An empty suffix would make the backup's name that of FILE itself, and a '/' would move
        // it elsewhere: "/x" would turn a.txt into a.txt/x.
        case OPT_BACKUP:
            // The backup is FILE + SUFFIX, beside FILE.
            if (*optarg == '\0' || std::strchr(optarg, '/'))
                throw UsageError(std::string("invalid suffix '") + optarg +
                                 "' for --backup: give one such as .orig, without '/'");
            options.backup = optarg;
            break;
        case OPT_KEEP_BOM:
            options.keep_bom = true;
            break;
        case OPT_ADD_BOM:
            options.add_bom = true;
            break;
        case ':':
            // optind is already past the option at this point, so the element before it is the one
            // to quote. For a cluster such as "-cf" that is the whole cluster.
            throw UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            // When a long option gets a value that it does not take, getopt_long leaves that
            // option's code in optopt. So --hex=1 arrives here with OPT_HEX, which is above
            // OPT_REPLACE.
            if (optopt >= OPT_REPLACE)
                throw UsageError(std::string("option '") + argv[optind - 1] + "' takes no value");
            // For an unknown short option optopt holds the letter. It is quoted instead of the
            // argument because optind moves on only at the end of a cluster: "-zc" stops at z with
            // optind still on that argument.
            if (optopt != 0)
                throw UsageError(std::string("unknown option '-") + static_cast<char>(optopt) +
                                 "'");
            // An unknown or ambiguous long name leaves optopt at 0, and optind has moved past it.
            throw UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // Like iconv(1)'s -c, dropping covers characters that the target lacks too, unless the
    // command line says what becomes of those (--non-id or //TRANSLIT).
    if (drop) illegal_flags |= ILLEGAL_DROP;
    // --non-id and //TRANSLIT can both contribute here: with --non-id=drop and //TRANSLIT both
    // bits are set, and drop takes precedence.
    uint32_t non_id_bits = non_id.value_or(0) | (translit ? NON_ID_TRANSLIT : 0);
    constexpr uint32_t NON_ID_POLICIES = NON_ID_DROP | NON_ID_TO_HEX | NON_ID_TRANSLIT;
    // Tests whether --non-id was given, not its value, since "replace" is 0. A policy bit inside
    // --flags counts as a choice too.
    bool non_id_chosen = non_id || translit || (whole_flags.value_or(0) & NON_ID_POLICIES);
    // With the values that --help lists, -c alone ends as 0x0100 | 0x0800 = 0x0900, while -c
    // --non-id=replace stays at 0x0100 and the characters are replaced. ILLEGAL_DROP given through
    // --flags does not set `drop`, so it brings no NON_ID_DROP with it.
    if (drop && !non_id_chosen) non_id_bits = NON_ID_DROP;
    // --flags gives the word; the other options add their bits to it.
    options.flags = whole_flags.value_or(0) | illegal_flags | non_id_bits | from_hex;
    // getopt_long moves the file names behind the options as it goes, so "a.txt -c b.txt" leaves
    // both names from optind on. What follows "--" is a file name even when it starts with '-'.
    for (int i = optind; i < argc; ++i)
        options.files.emplace_back(argv[i]);
    // A conversion without files reads standard input, but completing a copy back has no such
    // fallback.
    if (options.recover && options.files.empty())
        throw UsageError("--recover needs the files whose copy back is to be completed");
    // Done after the loop, so that only the last -f counts, with its suffixes already taken off.
    options.auto_source = strcasecmp(options.from.c_str(), "auto") == 0;
    if (options.detect && options.repair)
        throw UsageError("--detect and --repair do not go together: --detect only reads");
    // Looks at options.output, so "--detect -o -" passes: it names standard output, where the
    // lines go anyway.
    if (options.detect && options.output)
        throw UsageError("--detect writes its lines to standard output, not to -o");
    if (options.in_place) {
        // Unlike the check for --detect, this one refuses "-o -" as well.
        if (output_given)
            throw UsageError("-i writes each file into itself: it cannot be used with -o");
        if (options.recover) throw UsageError("-i cannot be used with --recover");
        if (options.files.empty()) throw UsageError("-i needs the files to convert in place");
        // An empty file list and "-" both mean standard input elsewhere, and there is no file to
        // write back to in either case, so both are refused.
        for (const std::string &file : options.files)
            if (file == "-") throw UsageError("-i cannot convert standard input in place");
    } else if (options.backup) {
        // --backup has no effect without -i, so it is refused rather than ignored, lest the user
        // count on a copy that was never made.
        throw UsageError(
            "--backup keeps the original of a file converted in place: use it with -i");
    }
    return options;
}

// Returns one string literal, which the caller must not free. Defaults, flag values, the size from
// which threads are used and the exit statuses are typed out as text, so a change to any of them
// in the code has to be repeated here by hand.
const char *usage_text() {
    return "Usage: icvconv [OPTION]... [FILE]...\n"
           "Convert text from one encoding to another (by default MS-CP949 to UTF-8).\n"
           "With no FILE, or when FILE is -, read standard input.\n"
           "\n"
           "  -f, --from-code=NAME  encoding of the input (default MS-CP949); auto, for output\n"
           "                        in UTF-8: UTF-8 and ASCII files are written unchanged,\n"
           "                        CP949 files converted, files that mix them converted\n"
           "                        line by line (a summary on standard error unless -s)\n"
           "  -t, --to-code=NAME    encoding of the output (default UTF-8)\n"
           "                        Names are case-insensitive; CP949, UHC, WINDOWS-949 and\n"
           "                        MS949 name CP949, which has the euro and registered signs\n"
           "                        (0xA2E6, 0xA2E7) that MS-CP949 lacks; UTF8 names UTF-8;\n"
           "                        EUC-KR, a subset of CP949, names CP949 as the input only.\n"
           "                        NAME//IGNORE is -c; NAME//TRANSLIT is --non-id=translit.\n"
           "  -c                    drop illegal input, and characters that the target lacks\n"
           "                        unless --non-id is given\n"
           "      --replace         replace illegal input by the target's replacement character\n"
           "      --hex             write illegal input as hex forms such as IL--A2\n"
           "      --from-hex        turn hex forms IL--XX and NI--XX back into bytes\n"
           "      --non-id=WHAT     what becomes of characters that the target lacks: replace\n"
           "                        (by '?' in MS-CP949; the default), drop, hex (NI--XX for\n"
           "                        each byte of the input) or translit (transliterate, else\n"
           "                        replace)\n"
           "      --flags=N         the whole flags word of the conversion, in decimal or 0x hex;\n"
           "                        the options above add their bits to it:\n"
           "                          0x0001 NUL_IGNORE       (one-shot conversions only)\n"
           "                          0x0002 INVALID_REPLACE  --replace\n"
           "                          0x0100 ILLEGAL_DROP     -c\n"
           "                          0x0200 ILLEGAL_TO_HEX   --hex\n"
           "                          0x0400 ILLEGAL_FROM_HEX --from-hex (IL--XX)\n"
           "                          0x0800 NON_ID_DROP      --non-id=drop\n"
           "                          0x1000 NON_ID_TO_HEX    --non-id=hex\n"
           "                          0x2000 NON_ID_FROM_HEX  --from-hex (NI--XX)\n"
           "                          0x4000 NON_ID_TRANSLIT  --non-id=translit\n"
           "                        Illegal input: drop wins over replace, replace over hex.\n"
           "                        Characters the target lacks: drop, then hex, then translit.\n"
           "  -o, --output=FILE     write to FILE instead of standard output (- is standard\n"
           "                        output); FILE is replaced only when every input was\n"
           "                        converted, and it may be one of the inputs\n"
           "  -i, --in-place        convert each FILE into itself, as -o FILE FILE does, and go\n"
           "                        on past a file that fails; a summary at the end\n"
           "      --backup=SUFFIX   with -i, keep each original as FILE plus SUFFIX\n"
           "      --keep-bom        convert a BOM (U+FEFF) at the start of UTF-8 input as a\n"
           "                        character instead of dropping it\n"
           "      --add-bom         start UTF-8 output with a BOM (for spreadsheets)\n"
           "      --progress[=lines] show progress on standard error: a live line on a\n"
           "                        terminal, else a summary at the end; with =lines, a line\n"
           "                        every few seconds as well\n"
           "  -s, --silent          no warnings about characters that the target lacks\n"
           "  -l, --list            list the conversions in the module directory\n"
           "      --detect          say for each FILE whether it is ascii, utf-8, cp949, both,\n"
           "                        mixed or neither, with the evidence; convert nothing\n"
           "      --repair          undo mojibake (CP949 read as Latin-1 or Windows-1252, or\n"
           "                        UTF-8 read as CP949, written as UTF-8) where that is exact\n"
           "      --module-dir=DIR  look for conversion modules in DIR\n"
           "      --jobs=N          convert a regular file on N threads, with the same output,\n"
           "                        messages and exit status as on one (default: every\n"
           "                        processor for files of 64 MiB or more, else 1); standard\n"
           "                        input and pipes are read on one\n"
           "      --recover FILE... complete the copy of a converted text back into each FILE\n"
           "                        that a crash of an earlier -o run cut short\n"
           "  -h, --help            show this help and exit\n"
           "  -V, --version         show the version and exit\n"
           "\n"
           "The module directory is --module-dir, else $ICV_MODULE_DIR, else the one\n"
           "beside the program, else the installed one (the only one in a set-user-ID run).\n"
           "Modules are code that runs in icvconv: a module directory or module that others\n"
           "than its owner and root may write is refused.\n"
           "\n"
           "Exit status:\n"
           "  0  everything was converted\n"
           "  1  illegal input or input that ends inside a character (without -c, --replace\n"
           "     or --hex), memory ran out, or writing the output failed; with -o or -i,\n"
           "     the file is left as it was\n"
           "  2  bad usage, an input that cannot be read, an output or a backup that\n"
           "     cannot be created or replaced, or a module that cannot be found or loaded;\n"
           "     without -o the inputs that could be read are still converted, with -o\n"
           "     nothing is written, with -i the file is left as it was and the others are\n"
           "     converted\n"
           "  3  everything was converted, but some characters are not identical: the target\n"
           "     lacks them (see --non-id)\n"
           "When several apply, 2 comes before 1, and 1 before 3; with -i, the status is that\n"
           "of the worst file in that order.\n"
           "A file converted from MS-CP949 that was valid UTF-8 already is an error, or with\n"
           "-c, --replace or --hex a warning and status 3.\n"
           "--detect: 0 ascii, 4 utf-8, 5 cp949, 6 both, 7 mixed, 1 neither, 2 trouble; for\n"
           "several files the first of 2, 1, 7, 6, 5, 4, 0 that applies.\n";
}

} // namespace icv
