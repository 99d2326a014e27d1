// Drives a conversion call the way a streaming host does, every call on guarded buffers: the input
// in a buffer of its exact size, the output room followed by a canary that is poisoned under ASan.
// A broken rule of the interface comes back as a message, never as an abort or a test failure, so
// that the fuzz targets, the tests and the fuzz replays each decide how to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "generic_iconv/icv_module.h"

// The call as _icv_iconv and a loaded module's pointer to it have it; the engine's _generic_iconv
// fits behind a function that casts the handle to its state record.
using ConversionCall = uint32_t (*)(void *cd, char **in, uint32_t *in_left, char **out,
                                    uint32_t *out_left);

// Where the sizes of a streamed conversion come from: the driver asks for one chunk per
// conversion call and for one room per call, the flush's included, in the order of the calls.
class SizeSource {
  public:
    // Bytes to add to the input that the last call left. `starved`: that call can go no further
    // without more (it consumed everything, or ended with EINVAL); the first call is starved.
    virtual size_t chunk(bool starved) = 0;
    // Output room for the next call; the driver adds to it after E2BIG.
    virtual uint32_t room() = 0;

  protected:
    ~SizeSource() = default;
};

// What the driver may require of a conversion beyond the rules of the interface.
struct StreamRules {
    // The most bytes that EINVAL may leave, those of one unfinished character; 0: no bound.
    uint32_t longest_unfinished = 0;
    // False for a target that has every character: a successful call must then return 0.
    bool non_identical_possible = true;
    // A success that leaves input ends the conversion (a one-shot conversion stops so before a
    // NUL); otherwise it is a broken rule.
    bool success_may_leave_input = false;
};

// An output room followed by a canary. The room is filled with a known byte, so that a write past
// the reported end shows as well as one past the room.
class GuardedRoom {
  public:
    explicit GuardedRoom(uint32_t size);
    ~GuardedRoom();
    GuardedRoom(const GuardedRoom &) = delete;
    GuardedRoom &operator=(const GuardedRoom &) = delete;
    bool ok() const { return buf_ != nullptr; }
    char *data() const { return buf_; }
    // Lifts the poison; empty when nothing changed past the first `written` bytes, else which
    // write broke the rule. Call once, after the conversion call.
    std::string check(uint32_t written);

  private:
    char *buf_;
    uint32_t size_;
};

// A whole input in a buffer of its exact size: windows that reach its end go to the conversion in
// place, without a copy per call, and a read past the end is still caught.
class GuardedInput {
  public:
    explicit GuardedInput(std::string_view input);
    ~GuardedInput();
    GuardedInput(const GuardedInput &) = delete;
    GuardedInput &operator=(const GuardedInput &) = delete;
    bool ok() const { return buf_ != nullptr; }
    const char *at(size_t pos) const { return buf_ + pos; }
    // Whether the conversion left the buffer as it was.
    bool unchanged() const;

  private:
    std::string_view input_;
    char *buf_;
};

// A whole conversion: how it ended (0 after success, else EILSEQ or EINVAL), the input consumed,
// the results of its successful calls added up, and everything written, the flush included.
struct StreamOutcome {
    int err = 0;
    size_t consumed = 0;
    uint64_t non_identical = 0;
    std::string out;
    std::string fault;
};

// Converts `input` on the open conversion `cd` in the chunks and rooms of `sizes`: unconsumed
// input is carried into the next call, E2BIG gets more room, EINVAL waits for more input while
// there is any, EILSEQ or a final EINVAL stops; then it flushes in rooms until the flush succeeds.
// Budgets of calls end a conversion or a flush that makes no progress.
StreamOutcome convert_streaming(ConversionCall call, void *cd, std::string_view input,
                                SizeSource &sizes, const StreamRules &rules = {});

// The same conversion in one call with `room` bytes, which must be ample, then one flush.
StreamOutcome convert_in_one_call(ConversionCall call, void *cd, std::string_view input,
                                  uint32_t room, const StreamRules &rules = {});

// E2BIG, EILSEQ and the like by name, for messages; "unchanged" for the value the driver puts into
// errno before a call.
std::string errno_name(int err);
