#include "host/progress.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "host/diagnostics.h"

namespace icv {

namespace {

constexpr auto IN_PLACE_INTERVAL = std::chrono::milliseconds(250);
constexpr auto LINE_INTERVAL = std::chrono::seconds(5);
constexpr uint64_t MIB = uint64_t{1} << 20;

std::string printf_string(const char *format, auto... values) {
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace

std::string format_size(uint64_t bytes) {
    if (bytes < MIB) return printf_string("%" PRIu64 " bytes", bytes);
    return printf_string("%.1f MiB", static_cast<double>(bytes) / MIB);
}

std::string format_duration(double seconds) {
    if (seconds < 59.95) return printf_string("%.1f s", seconds);
    auto whole = static_cast<uint64_t>(std::llround(seconds));
    if (whole < 3600) return printf_string("%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
    return printf_string("%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, whole / 3600, whole / 60 % 60,
                         whole % 60);
}

Progress::Progress(std::string name, std::optional<uint64_t> total, ProgressMode mode)
    : name_(std::move(name)), total_(total), mode_(mode),
      in_place_(mode == ProgressMode::standard && isatty(STDERR_FILENO)), start_(Clock::now()),
      last_draw_(start_) {}

Progress::~Progress() {
    end_progress_line();
}

void Progress::update(uint64_t done) {
    if (mode_ == ProgressMode::off || finished_) return;
    if (mode_ == ProgressMode::standard && !in_place_) return;
    auto now = Clock::now();
    if (now - last_draw_ < (in_place_ ? IN_PLACE_INTERVAL : LINE_INTERVAL)) return;
    last_draw_ = now;
    write_progress(line(done, false), in_place_);
}

void Progress::finish(uint64_t done) {
    if (mode_ == ProgressMode::off || finished_) return;
    finished_ = true;
    if (in_place_) write_progress(line(done, true), true);
    end_progress_line();
    if (!in_place_) write_progress(line(done, true), false);
}

std::string Progress::line(uint64_t done, bool last) const {
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return progress_line(name_, done, total_, seconds, last);
}

std::string progress_line(const std::string &name, uint64_t done, std::optional<uint64_t> total,
                          double seconds, bool last) {
    std::string text = "icvconv: " + name + ": " + format_size(done);
    if (total) {
        double percent =
            *total ? 100.0 * static_cast<double>(done) / static_cast<double>(*total) : 100.0;
        text += " of " + format_size(*total) + printf_string(" (%.0f%%)", percent);
    }
    // A rate measured over a few milliseconds says nothing.
    if (seconds >= 0.05)
        text += printf_string(", %.1f MiB/s", static_cast<double>(done) / MIB / seconds);
    text += ", " + format_duration(seconds) + " elapsed";
    if (!last && total && done > 0 && done < *total) {
        double left = seconds * static_cast<double>(*total - done) / static_cast<double>(done);
        text += ", about " + format_duration(left) + " left";
    }
    return text;
}

} // namespace icv
