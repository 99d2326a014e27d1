// The --progress display on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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
// TIME left", without what is not known; the last line of a file has no time left.
std::string progress_line(const std::string &name, uint64_t done, std::optional<uint64_t> total,
                          double seconds, bool last);

// "812 bytes" below 1 MiB, "3.4 MiB" from there on.
std::string format_size(uint64_t bytes);
// "4.2 s" below a minute, "3:07" below an hour, "1:02:03" from there on.
std::string format_duration(double seconds);

} // namespace icv
