// The conversions that the bridge serves, by the names the C library gives a step.
#pragma once

#include <stdint.h>

namespace icv_gconv {

// The C library's canonical name of UTF-8, as the modules file declares the UTF-8 side.
inline constexpr const char UTF8_NAME[] = "ISO-10646/UTF8/";

// The C library's internal form: UCS-4, four bytes a character in the machine's byte order.
inline constexpr const char INTERNAL_NAME[] = "INTERNAL";

// Whether the step leaves the CP949 side (with the module from CP949 to UTF-8) or enters it.
enum class Direction { to_utf8, from_utf8 };

// The other side of a step: UTF-8, the internal form, or (from CP949 only) UTF-16 or UTF-32 in a
// fixed byte order, without a byte order mark.
enum class Side { utf8, internal, utf16le, utf16be, utf32le, utf32be };

struct StepKind {
    Direction direction;
    Side side;
    uint32_t flags;       // the pair module's flags word for this name
    const char *encoding; // the pair modules' name of the CP949 side: MS-CP949 or CP949
};

// The step from `from_name` to `to_name`, both as the modules file names them ("MS-CP949//",
// compared without regard to case). False when the bridge serves no such conversion: the names
// that restore hex forms have UTF-8 steps only, and the way into CP949 has no steps from UTF-16
// or UTF-32.
bool find_step_kind(const char *from_name, const char *to_name, StepKind *kind);

} // namespace icv_gconv
