// What a whole text is, line by line: the tally of its lines under both readings, the verdict
// that follows from it, and the line that --detect prints for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/line_judge.h"
#include "host/text_stats.h"

namespace icv {

// A line is `ascii` when it has no byte of 0x80 or above, `both` when it has and is valid in
// both encodings, `neither` when it is valid in none.
enum class LineClass : uint8_t { ascii, utf8, cp949, both, neither };
inline constexpr size_t LINE_CLASSES = 5;

enum class Verdict { ascii, utf8, cp949, both, mixed, neither };

const char *verdict_name(Verdict verdict);

// How a line that is valid in both encodings is taken within a mixed text: as CP949 when its
// CP949 reading holds more of KS X 1001's syllables than its UTF-8 reading holds syllables at
// all, else as UTF-8. Measured on the Korean message catalogues cut into lines
// (tools/measure_both_lines.py): of 768 UTF-8 lines valid as both, one is taken wrongly, of 18
// CP949 lines none; taking every such line as UTF-8 would take all 18 CP949 lines wrongly.
bool takes_cp949(const TextStats &as_utf8, const TextStats &as_cp949);

// Runs of lines that a mixed text takes as UTF-8 or as CP949; an ASCII line belongs to the run
// before it (the first run, at the start, so a run's `first` is its first line that is not
// ASCII). Only the first few runs are kept, and the last.
struct LineRun {
    bool cp949 = false;
    uint64_t first = 0;
    uint64_t last = 0;
};

class RunList {
  public:
    static constexpr size_t KEPT = 10;
    // Line `line` (from 1), taken as CP949 or UTF-8, or ASCII (no value).
    void add(uint64_t line, std::optional<bool> cp949);
    // Adds the runs of the `next_lines` lines that follow, numbered from 1 in `next`, after
    // `lines` lines.
    void append(const RunList &next, uint64_t lines, uint64_t next_lines);
    const std::vector<LineRun> &kept() const { return kept_; }
    uint64_t count() const { return count_; }

  private:
    void extend_to(uint64_t line);
    void start(const LineRun &run);

    std::vector<LineRun> kept_;
    std::optional<LineRun> last_;
    uint64_t count_ = 0;
};

struct ReadingTally {
    uint64_t valid_lines = 0;
    TextStats stats; // of the lines valid in this reading
    std::optional<ReadingFailure> first_failure;
};

struct FileTally {
    uint64_t lines = 0;
    std::array<uint64_t, LINE_CLASSES> count{};
    std::array<uint64_t, LINE_CLASSES> first{}; // 0: none
    ReadingTally utf8;
    ReadingTally cp949;
    RunList runs;
    // For each line, whether a mixed text takes it as CP949; kept only when asked for.
    bool keep_choices = false;
    std::vector<bool> takes_cp949;

    void add(const LineReading &as_utf8, const LineReading &as_cp949);
    // Adds the tally of the text that follows.
    void append(const FileTally &next);
    // A reading's first failure, its line counted within this text.
    void set_failure(Encoding encoding, const std::optional<ReadingFailure> &failure);
    uint64_t of(LineClass c) const { return count[static_cast<size_t>(c)]; }
};

Verdict verdict_of(const FileTally &tally);

// The --detect line: "NAME: VERDICT FIELD=VALUE...", no value holding ": ".
std::string detect_line(const std::string &name, const FileTally &tally,
                        const std::string &extra_fields);

// The exit status of --detect for one verdict, and for several files the one that comes first:
// trouble, then neither, mixed, both, cp949, utf-8, ascii.
int detect_status(Verdict verdict);
int worse_detect_status(int a, int b);

// " (0xA2 0xE6)" style lists for messages, and "0xA2,0xE6" for fields.
std::string bytes_field(const std::string &bytes);

} // namespace icv
