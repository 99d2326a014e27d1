// Converting one input file after another: on threads when the file is large enough, with the
// warning about characters that the target lacks, into the output of the moment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/auto_source.h"
#include "host/conversion.h"
#include "host/pair_choice.h"
#include "host/icvconv_options.h"
#include "host/parallel_converter.h"
#include "host/sink.h"
#include "host/stream_converter.h"
#include "host/utf8_signature.h"

namespace icv {

class FileConverter {
  public:
    // Converts with `conversion`, from `pair.from` (or, with -f auto, from what each input is)
    // to `pair.to`, with the modules of `dir`; `drop_signature` leaves a UTF-8 signature at the
    // start of each input out.
    FileConverter(const Options &options, const EncodingPair &pair, const std::string &dir,
                  Conversion &conversion, bool drop_signature);

    // What follows goes to `output`, which starts with a UTF-8 signature under --add-bom.
    void start_output(Sink &output);

    // Converts the input `fd`, named `name` in messages (standard input when `is_stdin`), and
    // returns its exit status: EXIT_OK, EXIT_NOT_IDENTICAL, EXIT_BAD_INPUT (illegal input: what
    // came before it is written) or EXIT_TROUBLE (a read error). Throws what writing throws,
    // and LoadError when -f auto cannot load the modules it reads with.
    int convert(int fd, const std::string &name, bool is_stdin);

  private:
    unsigned jobs_for(int fd, bool is_stdin) const;
    StreamResult convert_stream(int fd, const std::string &name, bool is_stdin);

    const Options &options_;
    EncodingPair pair_;
    Conversion &conversion_;
    SignatureSink output_;
    StreamConverter converter_;
    std::unique_ptr<ParallelConverter> parallel_; // opened for the first file that needs it
    std::unique_ptr<AutoSource> auto_source_;     // -f auto
    // Converting from CP949 what is UTF-8 already would write mojibake.
    std::optional<AlreadyUtf8Check> already_utf8_;
};

} // namespace icv
