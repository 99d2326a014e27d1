// The streaming driver on stand-in conversions: a plain copy streams through it unchanged, and a
// call that breaks a rule of the interface is reported, so that every user of the driver finds it.
#include "tests/support/streaming_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ICV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ICV_TEST_ASAN 1
#endif
#endif

namespace {

// Copies bytes, as much as the room takes; E2BIG while input is left. A flush writes nothing.
uint32_t copy(void *, char **in, uint32_t *in_left, char **out, uint32_t *out_left) {
    if (in == nullptr || *in == nullptr) return 0;
    errno = 0;
    const uint32_t n = std::min(*in_left, *out_left);
    std::memcpy(*out, *in, n);
    *in += n;
    *in_left -= n;
    *out += n;
    *out_left -= n;
    if (*in_left == 0) return 0;
    errno = E2BIG;
    return ICV_FAILED;
}

// Copies, then changes the byte after the end it reports.
uint32_t scribble(void *cd, char **in, uint32_t *in_left, char **out, uint32_t *out_left) {
    const uint32_t ret = copy(cd, in, in_left, out, out_left);
    if (*out_left > 0) **out = '!';
    return ret;
}

// Copies, then writes the byte after the room.
uint32_t overrun(void *cd, char **in, uint32_t *in_left, char **out, uint32_t *out_left) {
    const uint32_t ret = copy(cd, in, in_left, out, out_left);
    (*out)[*out_left] = '!';
    return ret;
}

// Succeeds without consuming anything.
uint32_t idle(void *, char **in, uint32_t *, char **, uint32_t *) {
    if (in != nullptr) errno = 0;
    return 0;
}

// Never has room enough.
uint32_t cramped(void *, char **, uint32_t *, char **, uint32_t *) {
    errno = E2BIG;
    return ICV_FAILED;
}

// Chunks of 3 and rooms of 2, whether or not a call starved.
class SmallSizes : public SizeSource {
  public:
    size_t chunk(bool) override { return 3; }
    uint32_t room() override { return 2; }
};

const std::string TEXT = "a stream of bytes";

StreamOutcome stream(ConversionCall call) {
    SmallSizes sizes;
    return convert_streaming(call, nullptr, TEXT, sizes);
}

TEST(StreamingDriver, CarriesTheInputThroughSmallChunksAndRooms) {
    const StreamOutcome o = stream(copy);
    EXPECT_EQ(o.fault, "");
    EXPECT_EQ(o.err, 0);
    EXPECT_EQ(o.consumed, TEXT.size());
    EXPECT_EQ(o.out, TEXT);
    const StreamOutcome whole = convert_in_one_call(copy, nullptr, TEXT, 64);
    EXPECT_EQ(whole.fault, "");
    EXPECT_EQ(whole.out, TEXT);
    // An empty view without data, as an empty vector gives it.
    SmallSizes sizes;
    EXPECT_EQ(convert_streaming(copy, nullptr, std::string_view(), sizes).fault, "");
}

TEST(StreamingDriver, ReportsCallsThatBreakTheRules) {
    const struct {
        ConversionCall call;
        const char *fault;
    } cases[] = {
        {scribble, "conversion call wrote past the end it reported (byte "},
        {idle, "conversion call succeeded with input left at offset 0"},
        {cramped, "conversion makes no progress at input offset 0"},
    };
    for (const auto &k : cases) {
        const std::string fault = stream(k.call).fault;
        EXPECT_TRUE(fault.starts_with(k.fault)) << fault;
    }
    EXPECT_EQ(convert_in_one_call(cramped, nullptr, TEXT, 64).fault,
              "E2BIG with ample room (whole input)");
}

TEST(StreamingDriverDeathTest, CatchesAWritePastTheRoom) {
#ifdef ICV_TEST_ASAN
    // The canary is poisoned: the write itself is reported.
    EXPECT_DEATH(stream(overrun), "use-after-poison");
#else
    EXPECT_EQ(stream(overrun).fault,
              "conversion call wrote past its room of 2 bytes at input offset 0");
#endif
}

} // namespace
