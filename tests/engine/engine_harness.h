// Drives _generic_iconv on a zero-filled state record and records what each call did.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "generic_iconv/engine_internal.h"

// What one call of the engine did.
struct EngineCall {
    uint32_t ret;      // the engine's result
    int err;           // errno right after the call
    std::string out;   // the bytes written
    std::string room;  // the whole output room after the call, with the guard bytes past it
    uint32_t consumed; // input bytes taken
    uint32_t in_left;  // *inbytesleft after the call
    uint32_t out_left; // *outbytesleft after the call
    bool failed() const { return ret == ICV_FAILED; }
};

// One conversion: a zero-filled state with the two descriptors bound, nothing else.
class Conv {
  public:
    Conv(const encoding_desc *from, const encoding_desc *to, uint32_t flags = 0);
    ~Conv(); // frees private data that an init_udata allocated
    Conv(const Conv &) = delete;
    Conv &operator=(const Conv &) = delete;

    // A conversion call with the input and `room` bytes of output. errno is set to a sentinel
    // first, so that a call that must clear it is seen to.
    EngineCall convert(std::string_view in, uint32_t room);
    // A call without input and with `room` bytes of output: flush, then reset.
    EngineCall flush(uint32_t room);
    // A call without input and without an output buffer: reset only.
    EngineCall reset();

    void set_table(const comp_entry *table, uint32_t len, int32_t dir) {
        st.comp_table = table;
        st.comp_len = len;
        st.comp_dir = dir;
    }

    iconv_state st{};
};

// errno's value before each call, so that a call that leaves it alone can be told apart.
inline constexpr int ERRNO_SENTINEL = ERANGE;

// How to set up a conversion for the streaming comparisons.
struct ConvSetup {
    const encoding_desc *from;
    const encoding_desc *to;
    uint32_t flags;
    const comp_entry *table = nullptr;
    uint32_t table_len = 0;
};

// The outcome of a whole conversion: every byte written (the final flush included), the input
// consumed, and the error that ended it (0 when all input was used up).
struct StreamResult {
    std::string out;
    uint32_t consumed;
    int err;
    bool operator==(const StreamResult &) const = default;
};

// run_whole and run_split make their calls through the streaming driver, on guarded buffers: a call
// that breaks a rule of the interface (a write past the room among them) fails the test.

// One call over the whole input with ample room, then a flush.
StreamResult run_whole(const ConvSetup &setup, std::string_view in);

// The input handed over in pieces ending at `cuts` (ascending, within the input), each call
// given a random room of 1 to max_room bytes, the way a streaming caller works: after E2BIG it
// calls again with more room, it hands over the next piece once the last is consumed or ends
// inside a character (EINVAL), and it flushes at the end (with more room after E2BIG).
StreamResult run_split(const ConvSetup &setup, std::string_view in, const std::vector<size_t> &cuts,
                       std::mt19937 &rng, uint32_t max_room);

std::ostream &operator<<(std::ostream &os, const StreamResult &r);

// Codes as a string of their low bytes, for comparing ASCII code buffers.
std::string codes_text(const inc_t *codes, uint32_t length_bytes);
// The native bytes of 32-bit codes, for wide-character input and output.
std::string wide(std::initializer_list<uint32_t> codes);
