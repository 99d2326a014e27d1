// The common face of the converters the benchmark compares: this module, the C library's
// iconv(3), ICU and encoding_rs. Each adapter converts CP949 to UTF-8, or UTF-8 to CP949, in the
// three shapes the cases need.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace bench {

using BytesIn = std::span<const unsigned char>;
using BytesOut = std::span<unsigned char>;

enum class Direction {
    to_utf8,  // CP949 to UTF-8, the module MS-CP949%UTF-8.so
    from_utf8 // UTF-8 to CP949, the module UTF-8%MS-CP949.so
};

// What a converter does with an illegal CP949 pair. Each adapter maps it to its own nearest
// equivalent; see the adapters.
enum class IllegalPolicy {
    stop,    // the conversion fails
    skip,    // the conversion reports the pair and the caller steps over its two bytes
    drop,    // the converter leaves the pair out by itself
    replace, // U+FFFD
    to_hex   // the module's hex form (the peers replace instead)
};

class Converter {
  public:
    virtual ~Converter() = default;

    // The short name used in benchmark names and the table: "module", "libc", "icu" or
    // "encoding_rs".
    virtual const char *name() const = 0;

    // Converts all of `in` into `out` in one go, flushing at the end. On success stores the
    // number of bytes written in `written` and returns true; on failure sets error().
    virtual bool convert(BytesIn in, BytesOut out, size_t &written) = 0;

    // Converts all of `in` giving the converter only `room` bytes of output per call, the way a
    // caller with a small fixed buffer streams. Every chunk goes to `sink` when it is not null.
    virtual bool convert_streaming(BytesIn in, size_t room, std::vector<unsigned char> *sink) = 0;

    // Converts one short string as an independent conversion of its own.
    virtual bool convert_string(BytesIn in, BytesOut out, size_t &written) = 0;

    // Lets a converter with more than one way of doing a conversion time each on `run_once` and
    // keep the fastest. Returns the name of the way chosen, or "" when there is no choice.
    virtual std::string choose_fastest(const std::function<bool()> &run_once) {
        (void)run_once;
        return "";
    }

    const std::string &error() const { return error_; }

  protected:
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

  private:
    std::string error_;
};

} // namespace bench
