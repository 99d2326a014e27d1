// Where the tests find the bridge and the pair modules, and small helpers over iconv(3).
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <vector>

namespace icv_gconv_test {

// The directory that GCONV_PATH names for these tests, and the pair modules its bridge loads.
inline const std::string gconv_dir = ICV_TEST_GCONV_DIR;
inline const std::string module_dir = ICV_TEST_MODULE_DIR;
inline const std::string examples_dir = ICV_EXAMPLES_DIR;

std::string read_file(const std::string &path);

// An iconv(3) descriptor, closed at the end of its scope.
class Descriptor {
  public:
    Descriptor(const char *to, const char *from);
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor();
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// What a conversion gave: its output, the sum of iconv's counts, and the first error that ended
// it (0 for none) with the input bytes left at that point.
struct Outcome {
    std::string out;
    size_t irreversible = 0;
    int err = 0;
    size_t in_left = 0;
};

// One iconv() call with `room` bytes of output (no flush).
Outcome one_call(iconv_t cd, const std::string &in, size_t room);

// Converts `in` as a streaming caller does: in pieces cut at `cuts` (increasing offsets), with
// `room` bytes of output per call. After E2BIG the output is taken and the call repeated, with a
// larger room when the call wrote nothing; after EINVAL at the end of a piece the rest goes in
// front of the next piece. Then a flush. Stops at any other error.
Outcome streamed(iconv_t cd, const std::string &in, const std::vector<size_t> &cuts, size_t room);

// The cuts that fall inside `in`.
std::vector<size_t> cuts_within(const std::string &in, std::vector<size_t> cuts);

// The whole input in one call with ample room, then a flush.
Outcome whole(iconv_t cd, const std::string &in);

} // namespace icv_gconv_test
