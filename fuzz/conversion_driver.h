// Drives conversions through the module's entry points with guarded buffers, for the fuzz targets
// and for the tests that replay their inputs. Every routine reports a broken invariant as a
// message in `fault` instead of stopping, so the caller decides how to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "generic_iconv/generic_iconv.h"

// Reads the fuzz input front to back; past the end every read gives 0.
class ByteReader {
  public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    size_t left() const { return size_ - pos_; }
    // The bytes not read yet, as the text to convert.
    std::string rest();

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// The input as it stands for most `pick` values; for the others repeated up to some thousand
// times (at most MAX_REPEATED_INPUT bytes), so that conversion calls grow large enough for the
// loop's fast lane and meet characters seen earlier in the same call.
constexpr size_t MAX_REPEATED_INPUT = 8192;
std::string repeat_input(const std::string &input, uint8_t pick);

// Input-chunk sizes and output-room sizes, taken in turn and cyclically.
struct Schedule {
    std::vector<uint32_t> chunks;
    std::vector<uint32_t> rooms;

    // One byte for the number of steps, then a chunk byte and a room byte for each.
    static Schedule read(ByteReader &in);
    uint32_t chunk(size_t step) const { return chunks[step % chunks.size()]; }
    uint32_t room(size_t step) const { return rooms[step % rooms.size()]; }
    std::string describe() const;
};

// What a test sets on the state record after the open, the way a pair module would.
struct StateSetup {
    const comp_entry *comp_table = nullptr;
    uint32_t comp_len = 0;
    bool via_iconvstr = false;
};

// An open conversion, closed on destruction.
class DrivenConversion {
  public:
    DrivenConversion(uint32_t flags, const StateSetup &setup);
    ~DrivenConversion();
    DrivenConversion(const DrivenConversion &) = delete;
    DrivenConversion &operator=(const DrivenConversion &) = delete;
    bool ok() const { return cd_ != ICV_BAD_HANDLE && cd_ != nullptr; }
    void *handle() const { return cd_; }

  private:
    void *cd_;
};

// A malloc'ed output room followed by a canary, poisoned under ASan so that a write there is
// reported where it happens; null when memory runs out.
char *open_room(uint32_t room);
// Lifts the poison and tells whether the canary is untouched; the caller frees the buffer.
bool close_room(char *buf, uint32_t room);

// One call of _icv_iconv on private copies of the input and an output room followed by a canary.
struct DrivenCall {
    uint32_t ret = 0;
    int err = 0;
    uint32_t consumed = 0;
    std::string written;
    std::string fault;
    bool failed() const { return ret == ICV_FAILED; }
};

// With `flush` set the call has no input (a flush and reset) and `in`/`in_len` are ignored. The
// input is copied into a buffer of its exact size, unless `in_place` says that it already ends
// where such a buffer ends (a window at the end of a GuardedInput).
DrivenCall guarded_call(void *cd, const char *in, uint32_t in_len, bool flush, uint32_t room,
                        bool in_place = false);

// The whole input in a buffer of its exact size: windows that reach its end go to the module in
// place, without a copy per call, and a read past the end is still caught.
class GuardedInput {
  public:
    explicit GuardedInput(const std::string &input);
    ~GuardedInput();
    GuardedInput(const GuardedInput &) = delete;
    GuardedInput &operator=(const GuardedInput &) = delete;
    bool ok() const { return buf_ != nullptr; }
    const char *at(size_t pos) const { return buf_ + pos; }
    // Whether the module left the buffer as it was.
    bool unchanged() const;

  private:
    const std::string &input_;
    char *buf_;
};

// A whole conversion: how it ended (0 after success, else EILSEQ or EINVAL), how much input it
// consumed, and everything it wrote, the final flush included.
struct Outcome {
    int err = 0;
    size_t consumed = 0;
    std::string out;
    std::string fault;
};

// Flushes in the scheduled rooms, from `step` on, until the flush succeeds; appends what it writes
// to `o.out`, or sets `o.fault` (also after `budget` calls without success).
void flush_in_rooms(void *cd, const Schedule &schedule, size_t &step, size_t budget, Outcome &o);

// Converts `input` in the chunks and rooms of the schedule: unconsumed input is carried into the
// next call, E2BIG gets more room next time, EINVAL waits for more input while there is any,
// EILSEQ or a final EINVAL stops; then flushes, again in the scheduled rooms.
Outcome convert_in_chunks(uint32_t flags, const StateSetup &setup, const std::string &input,
                          const Schedule &schedule);

// The same conversion in one call with ample room, then one flush.
Outcome convert_whole(uint32_t flags, const StateSetup &setup, const std::string &input);

// Converts in chunks and whole and requires the same end, the same consumed count and the same
// output: a conversion must not depend on how its input is split or on the room it gets.
std::string check_split_invariance(uint32_t flags, const StateSetup &setup,
                                   const std::string &input, const Schedule &schedule);

// Upper-case hex of at most `max` bytes, for messages.
std::string hex_dump(const std::string &bytes, size_t max = 96);
std::string hex32(uint32_t value);
