// Tallies a whole text, or a part of a regular file, line by line under both readings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/encoding_verdict.h"
#include "host/line_judge.h"
#include "host/module_loader.h"

namespace icv {

// The two modules whose readers judge: CP949 is read by MS-CP949%UTF-8.so, UTF-8 by
// UTF-8%MS-CP949.so.
struct ReadingModules {
    Module cp949;
    Module utf8;
    std::unique_ptr<CharacterKinds> kinds;
};

// Loads both from `dir`; throws LoadError, whose message says which is missing and why it is
// needed.
ReadingModules load_reading_modules(const std::string &dir, const char *needed_by);

// Reading the text failed; errno was `error`.
struct ReadFailure {
    int error;
    bool reported = false; // the message has been written already
};

class TextJudge {
  public:
    explicit TextJudge(const ReadingModules &modules);

    // Tallies what `fd` holds from `start` on: to its end, or `size` bytes that end at a line
    // end. With `positioned`, the file is read with pread and its offset stays; else with
    // read from where it stands. Throws ReadFailure.
    FileTally judge(int fd, bool positioned, uint64_t start, std::optional<uint64_t> size,
                    bool keep_choices);

  private:
    const ReadingModules &modules_;
    std::vector<char> buffer_;
};

// Files from this size on are judged on every processor unless --jobs says otherwise: judging
// reads a file with both modules and counts what it holds, which on one thread takes longer
// than converting it, and the pieces are judged each by itself.
inline constexpr uint64_t PARALLEL_JUDGE_SIZE = uint64_t{4} << 20;

// The threads that judge `fd`: `jobs` when given, one for what is not a regular file.
unsigned judge_jobs(std::optional<unsigned> jobs, int fd);

// Tallies the regular file `fd` on `jobs` threads, in pieces of about `piece_size` bytes that
// end at line ends, which are tallied on their own and joined in order: lines are judged each
// by itself, so the tally is the one that one thread makes. Throws ReadFailure.
FileTally judge_file(const ReadingModules &modules, int fd, unsigned jobs, size_t piece_size,
                     bool keep_choices);

} // namespace icv

namespace icv {

// Whether the regular file `fd` is valid UTF-8 and holds a character that is not ASCII: text
// that a conversion to UTF-8 has made already. Stops at the first illegal input. Throws
// ReadFailure.
bool is_utf8_text(const ReadingModules &modules, int fd);

} // namespace icv
