#include "host/diagnostics.h"

#include <cstdio>

namespace icv {

namespace {

bool silenced = false;
bool line_open = false; // a progress line drawn in place, without its line end yet

} // namespace

void end_progress_line() {
    if (!line_open) return;
    std::fputc('\n', stderr);
    line_open = false;
}

void report(const std::string &text) {
    end_progress_line();
    std::fprintf(stderr, "icvconv: %s\n", text.c_str());
    std::fflush(stderr);
}

void report_lines(const std::string &text) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        report(text.substr(start, end - start));
        start = end + 1;
    }
}

void warn(const std::string &text) {
    if (!silenced) report(text);
}

void set_silent(bool silent) {
    silenced = silent;
}

bool is_silent() {
    return silenced;
}

void write_progress(const std::string &line, bool in_place) {
    if (in_place) {
        // Cleared to the end of the line: nothing is left of a longer line drawn before.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        line_open = true;
    } else {
        end_progress_line();
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

std::string hex_bytes(std::string_view bytes, const char *separator) {
    std::string text;
    for (unsigned char b : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", b);
        if (!text.empty()) text += separator;
        text += hex;
    }
    return text;
}

} // namespace icv
