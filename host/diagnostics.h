// Messages on standard error, which must not run into a progress line.
#pragma once

#include <string>
#include <string_view>

namespace icv {

// Writes "icvconv: TEXT" and a line end. A progress line that is still open is ended first.
void report(const std::string &text);

// report() for each line of `text`.
void report_lines(const std::string &text);

// As report(), unless warnings are silenced (-s).
void warn(const std::string &text);
void set_silent(bool silent);
// Whether warnings are silenced, so that what only a warning would say need not be found out.
bool is_silent();

// Writes a progress line in place (`in_place`: ends with a carriage return's redraw, not a line
// end), or a whole line.
void write_progress(const std::string &line, bool in_place);
// Ends a progress line drawn in place, if one is open.
void end_progress_line();

// The bytes as "0xA2 0xE6" in messages, or with another separator ("0xA2,0xE6" in fields).
std::string hex_bytes(std::string_view bytes, const char *separator = " ");

} // namespace icv
