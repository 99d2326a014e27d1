// What the fuzz targets and the tests that replay their inputs share: reading the fuzz input, the
// schedules of chunks and rooms, and conversions opened through the module's entry points and
// driven by the streaming driver. Every routine reports a broken invariant as a message instead
// of stopping, so the caller decides how to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "generic_iconv/generic_iconv.h"
#include "tests/support/streaming_driver.h"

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

// The sizes of a schedule, taken in turn from its first step on. Chunks come as the fuzz input
// says, whether or not the last call starved.
class ScheduleSizes : public SizeSource {
  public:
    explicit ScheduleSizes(const Schedule &schedule) : schedule_(schedule) {}
    size_t chunk(bool) override { return schedule_.chunk(chunk_step_++); }
    uint32_t room() override { return schedule_.room(room_step_++); }

  private:
    const Schedule &schedule_;
    size_t chunk_step_ = 0;
    size_t room_step_ = 0;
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
    // What the driver may require of this pair: how long an unfinished character of its source
    // can be, and whether its target lacks characters.
    StreamRules rules() const;

  private:
    void *cd_;
};

// Converts in chunks and whole and requires the same end, the same consumed count and the same
// output: a conversion must not depend on how its input is split or on the room it gets.
std::string check_split_invariance(uint32_t flags, const StateSetup &setup,
                                   const std::string &input, const Schedule &schedule);

// Upper-case hex of at most `max` bytes, for messages.
std::string hex_dump(const std::string &bytes, size_t max = 96);
std::string hex32(uint32_t value);
