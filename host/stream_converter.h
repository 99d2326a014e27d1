// Converting one input stream after another through bounded buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/conversion.h"
#include "host/output_file.h"

namespace icv {

enum class Outcome {
    converted,  // the whole stream
    bad_input,  // illegal or incomplete input; everything before it is written
    unreadable, // the stream could not be read to its end
};

class StreamConverter {
  public:
    // Input and output buffers of `buffer_size` bytes each; they grow only when one character
    // needs more room than that, never beyond MAX_BUFFER_SIZE.
    StreamConverter(Conversion &conversion, Output &output, size_t buffer_size, bool progress);

    // Converts everything that can be read from `fd`, then flushes the conversion, so that each
    // stream starts afresh. Problems are reported on standard error under `name`; a failed write
    // throws WriteError.
    Outcome convert(int fd, const std::string &name);

  private:
    enum class Step { more, incomplete, failed };
    Step convert_buffer(const char *&in, size_t &left, uint64_t base, const std::string &name);
    bool flush(const std::string &name);
    bool grow(std::vector<char> &buffer);
    void write_out(const char *end);

    Conversion &conversion_;
    Output &output_;
    bool progress_;
    std::vector<char> in_;
    std::vector<char> out_;
};

} // namespace icv
