// init_unicode_udata when the allocation fails. This binary links with --wrap=calloc, so the
// wrapper below stands in for every calloc that the module's objects call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "encodings/UTF-8.h"

namespace {
bool fail_calloc = false;
}

extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void *__wrap_calloc(size_t count, size_t size) {
    if (fail_calloc) return nullptr;
    return __real_calloc(count, size);
}

namespace {

TEST(Utf8PrivateDataNoMemory, FailsWithEnomemAndLeavesTheFieldEmpty) {
    void *udata = nullptr;
    errno = 0;
    fail_calloc = true;
    const int r = init_unicode_udata(&udata);
    fail_calloc = false;
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(udata, nullptr);
}

TEST(Utf8PrivateDataNoMemory, AnExistingRecordNeedsNoAllocation) {
    void *udata = nullptr;
    ASSERT_EQ(init_unicode_udata(&udata), 1);
    static_cast<uint32_t *>(udata)[0] = 0xABCDE;
    fail_calloc = true;
    const int r = init_unicode_udata(&udata);
    fail_calloc = false;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(static_cast<uint32_t *>(udata)[0], 0xAB000u);
    std::free(udata);
}

} // namespace
