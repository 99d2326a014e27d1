// The --progress display on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/icvconv_options.h"

namespace icv {

class Progress {
  public:
    // `total` is the size of the input when it is known (a regular file). Shows nothing when
    // `mode` is off. With ProgressMode::standard the line is redrawn in place a few times a second
    // when standard error is a terminal, and not at all otherwise; with ProgressMode::lines a
    // whole line is written every few seconds. finish() writes the summary in both modes.
    Progress(std::string name, std::optional<uint64_t> total, ProgressMode mode);
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    ~Progress();

    // Bytes read so far.
    void update(uint64_t done);
    // Writes the summary line; later calls do nothing. Call it before any message about the
    // input, so that the message follows the line.
    void finish(uint64_t done);

  private:
    using Clock = std::chrono::steady_clock;
    std::string line(uint64_t done, bool last) const;

    std::string name_;
    std::optional<uint64_t> total_;
    ProgressMode mode_;
    bool in_place_;
    bool finished_ = false;
    Clock::time_point start_;
    Clock::time_point last_draw_;
};

// The text of a progress line: "icvconv: NAME: DONE of TOTAL (P%), RATE, TIME elapsed, about
// TIME left", without what is not known; the last line of a file has no time left. With
// `columns`, the line fits a terminal of that width (see fit_progress_line), the name shown as
// printable_name shows it.
std::string progress_line(const std::string &name, uint64_t done, std::optional<uint64_t> total,
                          double seconds, bool last, unsigned columns = 0);

// A step by which a progress line gets shorter: part `part` becomes `becomes`.
struct ProgressCut {
    size_t part;
    std::string becomes;
};

// "icvconv: NAME:" and the `parts` (" 3.0 MiB", ", 1.5 MiB/s" and the like) in fewer than
// `columns` columns: the name loses its start ("...name") as far as needed, unless fewer than
// six of its columns would be left, in which case the `cuts` are made one after the other first;
// at last the line loses its end.
std::string fit_progress_line(const std::string &name, std::vector<std::string> parts,
                              const std::vector<ProgressCut> &cuts, unsigned columns);

// `name` with control characters and bytes that are not UTF-8 shown as '?', so that a name
// cannot move the cursor or change the terminal.
std::string printable_name(std::string_view name);

// "812 bytes" below 1 MiB, "3.4 MiB" from there on.
std::string format_size(uint64_t bytes);
// "4.2 s" below a minute, "3:07" below an hour, "1:02:03" from there on.
std::string format_duration(double seconds);

} // namespace icv
