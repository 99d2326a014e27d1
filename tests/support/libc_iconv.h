// The C library's iconv as the tests' oracle: one conversion of a whole input from the initial
// state, with how it ended.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace icv_test {

struct LibcResult {
    bool available = false; // the C library has the conversion at all
    int err = 0;            // 0, or the errno of the call that stopped
    size_t consumed = 0;    // input bytes taken
    std::string out;        // every byte written
};

// A conversion of the C library, opened once and used for many inputs.
class LibcIconv {
  public:
    LibcIconv(const char *to, const char *from);
    ~LibcIconv();
    LibcIconv(const LibcIconv &) = delete;
    LibcIconv &operator=(const LibcIconv &) = delete;

    bool available() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts `in` from the initial state with ample room, then flushes. A target with "//IGNORE"
    // goes on past the EILSEQ with which the C library reports what it skipped.
    LibcResult convert(std::string_view in);

  private:
    iconv_t cd_;
    bool ignore_;
};

// One conversion by a conversion opened for it alone.
LibcResult libc_iconv(const char *to, const char *from, std::string_view in);

} // namespace icv_test
