// The command line of icvconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace icv {

// The largest input and output buffers: memory stays bounded whatever the size of the input.
inline constexpr size_t MAX_BUFFER_SIZE = size_t{1} << 20;

// The pieces that --jobs cuts a file into, before they are stretched to a place where one may
// start; and the size from which a file is converted on every core unless --jobs says otherwise.
inline constexpr size_t DEFAULT_PIECE_SIZE = size_t{1} << 20;
inline constexpr uint64_t PARALLEL_FILE_SIZE = uint64_t{64} << 20;
// More threads than this are never of use.
inline constexpr unsigned MAX_JOBS = 1024;

enum class ProgressMode {
    off,
    standard, // --progress: a live line on a terminal, else only the closing summary
    lines,    // --progress=lines: a line every few seconds wherever stderr goes, and the summary
};

struct Options {
    std::string from = "MS-CP949"; // as given, suffixes taken off
    std::string to = "UTF-8";
    uint32_t flags = 0;
    std::optional<std::string> output; // a file; standard output when not set (or "-o -")
    std::optional<std::string> module_dir;
    ProgressMode progress = ProgressMode::off;
    bool silent = false;
    bool list = false;
    bool help = false;
    bool version = false;
    bool recover = false;     // --recover: the files are outputs whose copy back is to be completed
    bool detect = false;      // --detect: say what each input is, convert nothing
    bool repair = false;      // --repair: undo a wrong conversion that wrote UTF-8
    bool auto_source = false; // -f auto
    bool in_place = false;    // -i: each file is converted into itself
    std::optional<std::string> backup; // --backup=SUFFIX: with -i, FILE + SUFFIX keeps the original
    bool keep_bom = false; // --keep-bom: a BOM that starts UTF-8 input is converted as a character
    bool add_bom = false;  // --add-bom: UTF-8 output starts with a BOM
    size_t buffer_size = MAX_BUFFER_SIZE;
    // Threads for a regular file; when not set, every core for a file of PARALLEL_FILE_SIZE or
    // more, one below.
    std::optional<unsigned> jobs;
    size_t piece_size = DEFAULT_PIECE_SIZE;
    std::vector<std::string> files; // empty: standard input
};

// A command line that makes no sense; the message says what is wrong.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Options parse_options(int argc, char **argv);

// The text of --help.
const char *usage_text();

} // namespace icv
