#include "host/progress.h"

#include <cstdio>

namespace icv {

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(250);

double mib(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace

Progress::Progress(std::string name, uint64_t total, bool enabled)
    : name_(std::move(name)), total_(total), enabled_(enabled), start_(Clock::now()),
      last_draw_(start_) {}

void Progress::update(uint64_t done) {
    if (!enabled_) return;
    auto now = Clock::now();
    if (now - last_draw_ < REDRAW_INTERVAL) return;
    last_draw_ = now;
    draw(done, false);
}

void Progress::finish(uint64_t done) {
    if (!enabled_) return;
    draw(done, true);
}

void Progress::draw(uint64_t done, bool last) {
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    double percent =
        total_ ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 100.0;
    std::fprintf(stderr, "\ricvconv: %s: %.1f MiB of %.1f MiB (%.0f%%)", name_.c_str(), mib(done),
                 mib(total_), percent);
    if (seconds > 0) std::fprintf(stderr, ", %.1f MiB/s", mib(done) / seconds);
    std::fputs(last ? "\n" : "  ", stderr);
    std::fflush(stderr);
}

} // namespace icv
