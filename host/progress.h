// The --progress line on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace icv {

class Progress {
  public:
    // Shows nothing unless `enabled`; `total` is the size of the input file.
    Progress(std::string name, uint64_t total, bool enabled);
    // Bytes done so far; redraws the line a few times a second at most.
    void update(uint64_t done);
    // Draws the final line and ends it.
    void finish(uint64_t done);

  private:
    using Clock = std::chrono::steady_clock;
    void draw(uint64_t done, bool last);

    std::string name_;
    uint64_t total_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point last_draw_;
};

} // namespace icv
