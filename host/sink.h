// Where converted text goes: the output of the run, or a buffer that holds a piece of it.
#pragma once

#include <cstddef>

namespace icv {

class Sink {
  public:
    virtual void write(const char *data, size_t size) = 0;

  protected:
    ~Sink() = default;
};

} // namespace icv
