#include "host/progress.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "host/diagnostics.h"
#include "host/terminal_width.h"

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

// The columns that `text` takes on a terminal: one for each ASCII character, two for each other
// one (as many as the widest take, so that a line never wraps).
size_t columns_of(std::string_view text) {
    size_t columns = 0;
    for (unsigned char c : text)
        columns += c < 0x80 ? 1 : (c & 0xC0) == 0xC0 ? 2 : 0;
    return columns;
}

// The length of the longest end of `text` that takes at most `columns`, whole characters only.
size_t tail_within(std::string_view text, size_t columns) {
    size_t start = text.size();
    while (start > 0) {
        size_t from = start - 1;
        while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
            --from;
        if (columns_of(text.substr(from)) > columns) break;
        start = from;
    }
    return text.size() - start;
}

// The length of the longest start of `text` that takes at most `columns`, whole characters only.
size_t head_within(std::string_view text, size_t columns) {
    size_t end = 0, used = 0;
    while (end < text.size()) {
        size_t next = end + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        used += columns_of(text.substr(end, next - end));
        if (used > columns) break;
        end = next;
    }
    return end;
}

// The length of the UTF-8 sequence at the start of `text`, 0 when it is not a valid one.
size_t utf8_length(std::string_view text) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = byte(0);
    size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (length == 0 || length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    uint32_t code = c & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        code = code << 6 | (byte(i) & 0x3F);
    static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < SMALLEST[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

} // namespace

std::string printable_name(std::string_view name) {
    std::string shown;
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += name[i++];
        } else if (size_t n = c >= 0x80 ? utf8_length(name.substr(i)) : 0) {
            shown.append(name, i, n);
            i += n;
        } else {
            shown += '?';
            ++i;
        }
    }
    return shown;
}

std::string fit_progress_line(const std::string &name, std::vector<std::string> parts,
                              const std::vector<ProgressCut> &cuts, unsigned columns) {
    // The last column is left free: a terminal may wrap as soon as it is written.
    const size_t room = columns > 1 ? columns - 1 : 1;
    const std::string head = "icvconv: ", dots = "...";
    // A name cut shorter than this says too little; the parts give way first.
    const size_t shortest_name = std::min<size_t>(columns_of(name), dots.size() + 3);
    std::string text;
    for (size_t cut = 0;; ++cut) {
        std::string rest = ":";
        for (const std::string &part : parts)
            rest += part;
        const size_t fixed = columns_of(head) + columns_of(rest);
        const size_t left = room > fixed ? room - fixed : 0;
        if (columns_of(name) <= left) return head + name + rest;
        if (left >= shortest_name && left > dots.size()) {
            size_t keep = tail_within(name, left - dots.size());
            return head + dots + name.substr(name.size() - keep) + rest;
        }
        text = head + name + rest;
        if (cut == cuts.size()) break;
        parts[cuts[cut].part] = cuts[cut].becomes;
    }
    return text.substr(0, head_within(text, room));
}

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
    return progress_line(name_, done, total_, seconds, last,
                         in_place_ ? terminal_columns(STDERR_FILENO) : 0);
}

std::string progress_line(const std::string &name, uint64_t done, std::optional<uint64_t> total,
                          double seconds, bool last, unsigned columns) {
    std::string amount = format_size(done);
    if (total) {
        double percent =
            *total ? 100.0 * static_cast<double>(done) / static_cast<double>(*total) : 100.0;
        amount += " of " + format_size(*total) + printf_string(" (%.0f%%)", percent);
    }
    // A rate measured over a few milliseconds says nothing.
    std::string rate;
    if (seconds >= 0.05)
        rate = printf_string(", %.1f MiB/s", static_cast<double>(done) / MIB / seconds);
    std::string elapsed = ", " + format_duration(seconds) + " elapsed";
    std::string left;
    if (!last && total && done > 0 && done < *total) {
        double time = seconds * static_cast<double>(*total - done) / static_cast<double>(done);
        left = ", about " + format_duration(time) + " left";
    }
    if (columns == 0) return "icvconv: " + name + ": " + amount + rate + elapsed + left;
    // What gives way first on a narrow terminal: the rate; then, while a file is converted, the
    // time elapsed before the sizes, and in the summary the sizes before the time.
    enum { AMOUNT, RATE, ELAPSED, LEFT };
    std::string percent = total ? " " + amount.substr(amount.rfind('(') + 1) : " " + amount;
    if (total) percent.pop_back(); // the ')'
    std::vector<ProgressCut> cuts = {{RATE, ""}};
    if (last) {
        cuts.insert(cuts.end(), {{AMOUNT, percent}, {ELAPSED, ""}});
    } else {
        cuts.insert(cuts.end(), {{ELAPSED, ""}, {AMOUNT, percent}, {LEFT, ""}});
    }
    return fit_progress_line(printable_name(name), {" " + amount, rate, elapsed, left}, cuts,
                             columns);
}

} // namespace icv
