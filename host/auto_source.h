// -f auto: each input is judged first, then written out as what it is. A text that is valid
// UTF-8 (or ASCII) is the target already and is written unchanged, so a second run changes
// nothing; a CP949 text is converted; a mixed text is converted line by line, its UTF-8 lines
// kept and its CP949 lines converted. A text that is neither is refused.
#pragma once

#include <optional>
#include <string>

#include "host/conversion.h"
#include "host/sink.h"
#include "host/stream_converter.h"
#include "host/text_judge.h"

namespace icv {

class AutoSource {
  public:
    // `conversion` converts CP949 to UTF-8 with the run's policies and writes to `output`.
    AutoSource(const std::string &dir, Conversion &conversion, Sink &output, size_t piece_size);

    // Judges the input `fd` and writes what needs no conversion as a whole. Returns no value
    // when the whole input is to be converted from CP949: `convert_fd` is then where to read it
    // from its start (`fd` itself, rewound, or a copy of standard input or of a pipe).
    // `jobs` is --jobs, when given.
    std::optional<StreamResult> write(int fd, const std::string &name, std::optional<unsigned> jobs,
                                      int &convert_fd);
    ~AutoSource();

  private:
    StreamResult copy(int fd, const std::string &name);
    StreamResult convert_lines(int fd, const std::string &name, const FileTally &tally);
    int seekable(int fd, const std::string &name);

    ReadingModules modules_;
    Conversion &conversion_;
    Sink &output_;
    size_t piece_size_;
    int spool_ = -1; // standard input or a pipe, copied to a file that can be read twice
};

// Loads the modules that -f auto reads with; throws LoadError.
std::unique_ptr<AutoSource> make_auto_source(const std::string &dir, Conversion &conversion,
                                             Sink &output, size_t piece_size);

} // namespace icv

namespace icv {

// Says when an input about to be converted from CP949 is valid UTF-8 already, so that no file
// is converted twice by accident. The modules are loaded for the first check.
class AlreadyUtf8Check {
  public:
    explicit AlreadyUtf8Check(std::string dir) : dir_(std::move(dir)) {}
    // Whether the regular file `fd` is valid UTF-8 with a character that is not ASCII; false
    // for anything else, and when the modules or the file cannot be read.
    bool check(int fd);

  private:
    std::string dir_;
    std::unique_ptr<ReadingModules> modules_;
    bool unavailable_ = false;
};

// The message for such a file.
std::string already_utf8_message(const std::string &name);

} // namespace icv
