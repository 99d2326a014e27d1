// Where converted text goes: the output of the run, or a buffer that holds a piece of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace icv {

class Sink {
  public:
    virtual void write(const char *data, size_t size) = 0;

  protected:
    ~Sink() = default;
};

// An output that the threads of a run with several jobs may also write at places of their own,
// side by side, so that no one thread writes everything: a file of icvconv's own.
class PlacedSink : public Sink {
  public:
    // The offset of the next byte, or nothing when the output must be written in order (a
    // pipe, a device, a file that others may hold). The pieces are expected to reach no further
    // than `reach` bytes past it (a hint: more is written all the same).
    virtual std::optional<uint64_t> place(uint64_t reach) = 0;
    // Writes `size` bytes at `offset`; several threads may call it at once. Throws WriteError.
    virtual void write_at(const char *data, size_t size, uint64_t offset) = 0;
    // Everything before `end` is written.
    virtual void placed(uint64_t end) = 0;
    // Nothing more is written at places, and everything before `end` is written: write() goes
    // on from there. Throws WriteError.
    virtual void finish_placing(uint64_t end) = 0;

  protected:
    ~PlacedSink() = default;
};

} // namespace icv
