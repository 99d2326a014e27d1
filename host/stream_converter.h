// Converting one input stream after another through bounded buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/conversion.h"
#include "host/icvconv_options.h"
#include "host/input_probe.h"
#include "host/progress.h"
#include "host/sink.h"

namespace icv {

enum class Outcome {
    converted,  // the whole stream
    bad_input,  // illegal or incomplete input; everything before it is written
    unreadable, // the stream could not be read to its end
};

struct StreamResult {
    Outcome outcome = Outcome::converted;
    uint64_t non_identical = 0; // characters that the target lacks
    Replaced replaced;          // of those, under transliteration
};

// How much of a stream lies before a point where a character begins.
struct StreamPosition {
    uint64_t offset = 0;        // bytes
    uint64_t lines = 0;         // line ends
    uint64_t non_identical = 0; // in what was converted
    Replaced replaced;
};

// A piece of a stream converted on its own; `clean` when it converted whole, with nothing held
// at its end, so that its output is what a conversion of the whole stream writes for it.
struct PieceResult {
    bool clean = false;
    uint64_t lines = 0;
    uint64_t non_identical = 0;
    Replaced replaced; // line ends counted from the piece's start
};

class StreamConverter {
  public:
    // Input and output buffers of `buffer_size` bytes each; they grow only when one character
    // needs more room than that, never beyond `max_buffer_size`.
    StreamConverter(Conversion &conversion, Sink &output, size_t buffer_size, ProgressMode progress,
                    size_t max_buffer_size = MAX_BUFFER_SIZE);

    // Converts everything that can be read from `fd`, then flushes the conversion, so that each
    // stream starts afresh. A character cut by the end of the stream is dealt with by the
    // conversion's policy for illegal input, if it has one. Problems are reported on standard
    // error under `name`, with the line and the byte offset; a failed write throws WriteError.
    StreamResult convert(int fd, const std::string &name);
    // The same from where `fd` stands, `before` being what was converted and written of the
    // stream up to there; offsets and lines in messages count from the stream's start. The
    // first `written_ahead` bytes of the output are already written (by a piece converted from
    // the same place) and are not written again.
    StreamResult resume(int fd, const std::string &name, const StreamPosition &before,
                        Progress &progress, uint64_t written_ahead = 0);

    // Converts the `size` bytes of `fd` at `start`, which is where a character begins, and
    // reports nothing: a piece that is not clean is left to resume(), which says what went
    // wrong. The conversion is back in its initial state afterwards.
    PieceResult convert_piece(int fd, uint64_t start, uint64_t size);

    // Whether a UTF-8 signature at the start of a stream is left out (UTF-8 input, unless
    // --keep-bom); offsets in messages still count its bytes.
    void drop_signature(bool drop) { drop_signature_ = drop; }
    // The bytes at the start of the regular file `fd` that are left out: the signature's, or 0.
    uint64_t dropped_signature(int fd) const;

  private:
    // Where a stream stands: what of it lies before in_[0].
    struct Stream {
        const std::string &name;
        uint64_t offset = 0;        // bytes
        uint64_t lines = 0;         // line ends
        uint64_t non_identical = 0; // in what was converted
        Replaced replaced;
        std::string failure; // the message once the conversion cannot go on

        StreamResult result(Outcome outcome) const { return {outcome, non_identical, replaced}; }
    };
    enum class Step { more, failed };

    // Converts in_[0, size) as far as whole characters go, call by call; `done` gets the number
    // of bytes dealt with. Each call ends at a character where it can (see chunk_end), so that
    // the module reports its count of characters without a counterpart.
    Step convert_buffer(size_t size, bool at_end, size_t &done, Stream &stream);
    size_t chunk_end(size_t from, size_t size, bool at_end) const;
    // "NAME:LINE: " for a message about where the conversion stands.
    std::string where(const Stream &stream) const;
    // The source encoding of the conversion's module, from its file name.
    std::string source_name() const;
    // Writes what the conversion holds; adds to *non_identical what of it had no counterpart.
    bool flush(const std::string &name, uint64_t *non_identical = nullptr);
    bool grow(std::vector<char> &buffer);
    void write_out(const char *end);
    void write(const char *data, size_t size);

    Conversion &conversion_;
    Sink &output_;
    ProgressMode progress_;
    size_t max_buffer_size_;
    uint64_t skip_ = 0; // output still to be left out, see resume()
    bool drop_signature_ = false;
    InputProbe probe_;
    std::vector<char> in_;
    std::vector<char> out_;
};

} // namespace icv
