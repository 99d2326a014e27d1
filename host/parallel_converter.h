// Converting a large regular file on several threads: it is cut into pieces that start where a
// character begins whatever came before, each piece is converted by a conversion of its own,
// and the pieces are written in the file's order, or, into a file of icvconv's own, each at its
// place by the workers themselves.
//
// Why that writes what one conversion of the whole file writes: the first piece starts where the
// file does. A piece that starts where the whole file's conversion would stand between
// characters with nothing held reads the same characters from the same state, so its output,
// line ends and count are the same up to its end. When it ends clean (no character cut, nothing
// left for the flush to write), the whole file's conversion holds nothing there either, and the
// next piece starts as it would. The place of the cuts only makes clean ends the rule; a piece
// that does not end clean is converted again, with the rest of the file, by the sequential
// converter.
//
// Memory: the output of a piece goes into blocks of a pool, and the piece being written has its
// blocks written as they are filled, so the pieces behind it wait for blocks, never the other
// way round. What that piece wrote before it turned out not to end clean is what the sequential
// converter writes first from the same place (the same bytes converted from the same state), so
// the sequential converter leaves it out.
//
// In place: a piece's place is known once every piece before it is done and clean; a piece
// that is not clean keeps the places after it unknown, so nothing is written past what one
// conversion of the file writes there (the sequential converter goes on from the same place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/conversion.h"
#include "host/icvconv_options.h"
#include "host/sink.h"
#include "host/stream_converter.h"

namespace icv {

// What a run with several jobs holds at most for its threads: their input and output buffers and
// the output that waits for its turn to be written.
inline constexpr size_t PARALLEL_MEMORY_LIMIT = size_t{64} << 20;

class ParallelConverter {
  public:
    // `jobs` threads convert with conversions of `module` opened with `flags`, and write to
    // `output`.
    ParallelConverter(const Module &module, uint32_t flags, PlacedSink &output, size_t buffer_size,
                      unsigned jobs, size_t piece_size);
    ParallelConverter(const ParallelConverter &) = delete;
    ParallelConverter &operator=(const ParallelConverter &) = delete;
    ~ParallelConverter();

    // Converts the regular file `fd` with the output, messages and result that `sequential`
    // would give (it is the converter of the same run, writing to the same output). From the
    // first piece that does not convert cleanly on its own (illegal input that stops the
    // conversion, a read error), and for the end of the file, `sequential` takes over, so that
    // the messages and the end of the input are its own.
    StreamResult convert(int fd, const std::string &name, StreamConverter &sequential,
                         ProgressMode progress);

  private:
    struct Worker;
    struct Piece;
    class PieceSink;
    class Run;

    // The first place after `from` where a piece may start, looking at the bytes before
    // `limit` only; nothing when there is none there.
    std::optional<uint64_t> next_start(int fd, uint64_t from, uint64_t limit) const;
    // Opens conversions for `count` workers, keeping those already open.
    bool open_workers(unsigned count);
    Piece &slot(uint64_t number);
    // The blocks of output that a run with `workers` threads may hold.
    static size_t block_count(unsigned workers);

    const Module &module_;
    uint32_t flags_;
    PlacedSink &output_;
    size_t buffer_size_;
    unsigned jobs_;
    size_t piece_size_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::unique_ptr<Piece>> pieces_; // a ring: the pieces in flight
};

// The number of processors that this process may run on.
unsigned available_cores();

} // namespace icv
