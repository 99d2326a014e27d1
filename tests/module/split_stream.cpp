#include "tests/module/split_stream.h"

#include "tests/support/streaming_driver.h"

#include <algorithm>
#include <string_view>

namespace {

// Mostly small pieces, now and then all that is left, and at least a byte for a call that starved;
// mostly small rooms, now and then a large one.
class RandomSizes : public SizeSource {
  public:
    explicit RandomSizes(std::mt19937 &rng) : rng_(rng) {}

    size_t chunk(bool starved) override {
        const uint32_t r = rng_() % 32;
        return std::max<size_t>(r == 0 ? SIZE_MAX : r % 12, starved ? 1 : 0);
    }
    uint32_t room() override {
        const uint32_t r = rng_() % 32;
        return r == 0 ? 65536 : 1 + r % 24;
    }

  private:
    std::mt19937 &rng_;
};

} // namespace

SplitResult convert_split(const IcvModule &m, void *cd, const std::vector<unsigned char> &in,
                          std::mt19937 &rng) {
    RandomSizes sizes(rng);
    const std::string_view input(reinterpret_cast<const char *>(in.data()), in.size());
    const StreamOutcome o = convert_streaming(m.iconv, cd, input, sizes);
    SplitResult r;
    r.err = o.err;
    r.consumed = o.consumed;
    r.non_id = o.non_identical;
    r.out.assign(o.out.begin(), o.out.end());
    r.fault = o.fault;
    return r;
}
