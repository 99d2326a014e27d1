// Stands in for encoding_rs_converter.cpp when cargo or Debian's encoding_rs crate was missing
// at configure time: the benchmark runs without the encoding_rs column and says so.
#include "bench/converters.h"

namespace bench {

std::unique_ptr<Converter> make_encoding_rs_converter(Direction, IllegalPolicy,
                                                      std::string &error) {
    error = "column absent: " ICV_ENCODING_RS_ABSENT;
    return nullptr;
}

std::string encoding_rs_converter_note() {
    return "absent: " ICV_ENCODING_RS_ABSENT;
}

} // namespace bench
