// Allocation failure at open, made by the preloaded allocator interposer: the record's allocation
// and the UTF-8 private data's allocation each fail in turn, in both pair modules (UTF-8 is the
// target of one and the source of the other). The open must answer ENOMEM with the all-ones
// handle and leave no memory and no library behind.
#include "tests/module/alloc_fault.h"
#include "tests/support/module_loader.h"

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

namespace {

// The address range of the loaded object that holds addr.
struct Range {
    uintptr_t lo = 0, hi = 0;
    const void *addr = nullptr;
};

int find_range(dl_phdr_info *info, size_t, void *data) {
    auto *r = static_cast<Range *>(data);
    const auto a = reinterpret_cast<uintptr_t>(r->addr);
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr, end = start + ph.p_memsz;
        lo = std::min(lo, start);
        hi = std::max(hi, end);
        holds = holds || (a >= start && a < end);
    }
    if (!holds) return 0;
    r->lo = lo;
    r->hi = hi;
    return 1;
}

class AllocFailure : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        start_ = reinterpret_cast<alloc_watch_start_fn>(dlsym(RTLD_DEFAULT, "alloc_watch_start"));
        read_ = reinterpret_cast<alloc_watch_read_fn>(dlsym(RTLD_DEFAULT, "alloc_watch_read"));
        stop_ = reinterpret_cast<alloc_watch_stop_fn>(dlsym(RTLD_DEFAULT, "alloc_watch_stop"));
        if (start_ == nullptr || read_ == nullptr || stop_ == nullptr)
            GTEST_SKIP() << "run with the allocator interposer preloaded";
        const std::string err = mod_.load(GetParam());
        ASSERT_TRUE(err.empty()) << err;
        range_.addr = reinterpret_cast<const void *>(mod_.open);
        ASSERT_EQ(dl_iterate_phdr(find_range, &range_), 1);
        ASSERT_FALSE(is_loaded(ICV_TRANSLIT_LIB_PATH));
    }
    void TearDown() override {
        if (stop_ != nullptr) stop_();
        mod_.unload();
    }

    AllocWatchStats stats() const {
        AllocWatchStats s{};
        read_(&s);
        return s;
    }

    IcvModule mod_;
    Range range_;
    alloc_watch_start_fn start_ = nullptr;
    alloc_watch_read_fn read_ = nullptr;
    alloc_watch_stop_fn stop_ = nullptr;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Modules, AllocFailure,
                         ::testing::Values(ICV_TRANSLIT_MODULE_PATH,
                                           ICV_REVERSE_TRANSLIT_MODULE_PATH),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "Forward" : "Reverse");
                         });

// Without a failure an open makes two allocations, the record and the UTF-8 private data, and a
// close frees both; conversion calls allocate nothing.
TEST_P(AllocFailure, OpenAllocatesTwiceAndCloseFreesBoth) {
    start_(range_.lo, range_.hi, 0);
    void *cd = mod_.open();
    AllocWatchStats s = stats();
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    EXPECT_EQ(s.allocations, 2);
    EXPECT_EQ(s.outstanding, 2);
    convert_once(mod_, cd, bytes({0x41, 0xB0, 0xA1, 0xA2, 0xE6}), 4);
    uint32_t ret;
    int err;
    flush(mod_, cd, 8, &ret, &err);
    EXPECT_EQ(stats().allocations, 2);
    mod_.close(cd);
    s = stats();
    EXPECT_EQ(s.outstanding, 0);
    EXPECT_FALSE(is_loaded(ICV_TRANSLIT_LIB_PATH));
}

TEST_P(AllocFailure, OpenFailsCleanly) {
    // 1: the record; 2: the UTF-8 private data.
    for (int nth : {1, 2}) {
        for (bool with_attr : {false, true}) {
            start_(range_.lo, range_.hi, nth);
            errno = 0;
            void *cd = with_attr ? mod_.open_attr(ILLEGAL_DROP, nullptr) : mod_.open();
            const int err = errno;
            const AllocWatchStats s = stats();
            stop_();
            EXPECT_EQ(cd, ICV_BAD_HANDLE) << nth;
            EXPECT_EQ(err, ENOMEM) << nth;
            EXPECT_EQ(s.failures, 1) << nth;
            EXPECT_EQ(s.allocations, nth) << nth;
            EXPECT_EQ(s.outstanding, 0) << "leak after failing allocation " << nth;
            EXPECT_FALSE(is_loaded(ICV_TRANSLIT_LIB_PATH)) << nth;
        }
    }
}

TEST_P(AllocFailure, OneShotConversionFailsWithoutTouchingTheCounts) {
    for (int nth : {1, 2}) {
        start_(range_.lo, range_.hi, nth);
        char in[] = "A";
        char out[4] = {'x', 'x', 'x', 'x'};
        uint32_t in_len = 1, out_len = 4;
        errno = 0;
        const uint32_t r = mod_.iconvstr(in, &in_len, out, &out_len, 0);
        const int err = errno;
        const AllocWatchStats s = stats();
        stop_();
        EXPECT_EQ(r, ICV_FAILED) << nth;
        EXPECT_EQ(err, ENOMEM) << nth;
        EXPECT_EQ(in_len, 1u) << nth;
        EXPECT_EQ(out_len, 4u) << nth;
        EXPECT_EQ(out[0], 'x') << nth;
        EXPECT_EQ(s.outstanding, 0) << nth;
        EXPECT_FALSE(is_loaded(ICV_TRANSLIT_LIB_PATH)) << nth;
    }
}

// A later open, once memory is back, works as usual.
TEST_P(AllocFailure, OpenWorksAgainAfterAFailure) {
    start_(range_.lo, range_.hi, 2);
    EXPECT_EQ(mod_.open(), ICV_BAD_HANDLE);
    start_(range_.lo, range_.hi, 0);
    void *cd = mod_.open();
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    // U+AC00 in either direction.
    const std::vector<unsigned char> cp949 = bytes({0xB0, 0xA1}), utf8 = bytes({0xEA, 0xB0, 0x80});
    const bool reverse = GetParam() == std::string(ICV_REVERSE_TRANSLIT_MODULE_PATH);
    EXPECT_EQ(convert_once(mod_, cd, reverse ? utf8 : cp949, 4).out, reverse ? cp949 : utf8);
    mod_.close(cd);
    EXPECT_EQ(stats().outstanding, 0);
}
