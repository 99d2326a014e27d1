// The UTF-16 form of the UTF-8 that a conversion wrote: V8 makes a string of UTF-16 several
// times faster than it reads UTF-8, which otherwise costs more than the conversion itself.
#pragma once

#include <cstddef>

namespace icv_node {

// Writes the UTF-16 of `length` bytes of well-formed UTF-8 (one to four bytes a character) at
// `out`, which has room for `length` units, and returns the number of units written. `*latin1`
// tells whether every unit is below 0x100. A character cut short by the end is not written.
size_t utf8_to_utf16(const char *in, size_t length, char16_t *out, bool *latin1);

} // namespace icv_node
