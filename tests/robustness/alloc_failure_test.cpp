// Allocation failure, made by the preloaded interposer (tests/support/alloc_failure_preload.cpp),
// in both pair modules: UTF-8 is the target of one and the source of the other. The module's own
// allocations (the record and the UTF-8 private data) fail one at a time, then every allocation
// of an open in turn, the dynamic loader's included. An open that fails answers ENOMEM with the
// all-ones handle and leaves no memory and no library behind; the interposer counts the module's
// blocks, and valgrind or LeakSanitizer, under which ctest runs this, see every other leak.
#include "generic_iconv/generic_iconv.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/module_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Pair {
    const char *name;
    const char *path;
    // U+AC00 in the source and in the target.
    std::vector<unsigned char> hangul_in, hangul_out;
    // Text, a Hangul syllable, a stray byte, a hex form and the start of one.
    std::vector<unsigned char> hex_text;
};

// gtest names the pair in its messages.
void PrintTo(const Pair &pair, std::ostream *os) {
    *os << pair.name;
}

const Pair FORWARD{"Forward", ICV_TEST_MODULE, bytes("\xB0\xA1"), bytes("\xEA\xB0\x80"),
                   bytes("A\xB0\xA1\x81\x0AIL--C9IL-")};
const Pair REVERSE{"Reverse", ICV_TEST_REVERSE_MODULE, bytes("\xEA\xB0\x80"), bytes("\xB0\xA1"),
                   bytes("A\xEA\xB0\x80\x81\x0AIL--C9IL-")};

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

class AllocFailure : public ::testing::TestWithParam<Pair> {
  protected:
    static constexpr long MAX_ALLOCATIONS = 10000;

    void SetUp() override {
        arm_ = reinterpret_cast<AllocFailureArmFn>(dlsym(RTLD_DEFAULT, ALLOC_FAILURE_ARM));
        read_ = reinterpret_cast<AllocFailureReadFn>(dlsym(RTLD_DEFAULT, ALLOC_FAILURE_READ));
        disarm_ = reinterpret_cast<AllocFailureDisarmFn>(dlsym(RTLD_DEFAULT, ALLOC_FAILURE_DISARM));
        if (arm_ == nullptr || read_ == nullptr || disarm_ == nullptr)
            GTEST_SKIP() << "needs the allocation-failure interposer preloaded (ctest does that)";
        const std::string err = mod_.load(GetParam().path);
        ASSERT_TRUE(err.empty()) << err;
        range_.addr = reinterpret_cast<const void *>(mod_.open);
        ASSERT_EQ(dl_iterate_phdr(find_range, &range_), 1);
        ASSERT_FALSE(is_loaded(ICV_TEST_TRANSLIT));

        // The allocations of one open that succeeds; the loader's own ones among them.
        arm_everywhere(0);
        void *cd = mod_.open();
        const long count = disarm().allocations;
        ASSERT_NE(cd, ICV_BAD_HANDLE);
        ASSERT_NE(static_cast<iconv_state *>(cd)->translit_fn, nullptr);
        ASSERT_TRUE(is_loaded(ICV_TEST_TRANSLIT)); // the checks of the tests can see it
        mod_.close(cd);
        ASSERT_GE(count, 2) << "an open allocates the record and the UTF-8 private data";
    }
    void TearDown() override {
        if (disarm_ != nullptr) disarm_();
        mod_.unload();
    }

    // Counts the module's own allocations and fails the nth.
    void arm_module(long nth) { arm_(range_.lo, range_.hi, nth); }
    // Counts every allocation of the process and fails the nth.
    void arm_everywhere(long nth) { arm_(0, UINTPTR_MAX, nth); }
    AllocFailureStats stats() const {
        AllocFailureStats s{};
        read_(&s);
        return s;
    }
    AllocFailureStats disarm() {
        disarm_();
        return stats();
    }

    // U+AC00 converts through cd.
    void expect_converts(void *cd, long nth) {
        const ModuleCall r = convert_once(mod_, cd, GetParam().hangul_in, 8);
        EXPECT_EQ(r.ret, 0u) << "allocation " << nth;
        EXPECT_EQ(r.out, GetParam().hangul_out) << "allocation " << nth;
    }

    const encoding_desc *utf8() const {
        return static_cast<const encoding_desc *>(mod_.data("utf8_desc"));
    }

    IcvModule mod_;
    Range range_;
    AllocFailureArmFn arm_ = nullptr;
    AllocFailureReadFn read_ = nullptr;
    AllocFailureDisarmFn disarm_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(, AllocFailure, ::testing::Values(FORWARD, REVERSE),
                         [](const ::testing::TestParamInfo<Pair> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

// Without a failure an open makes two allocations, the record and the UTF-8 private data, and a
// close frees both; conversion calls allocate nothing.
TEST_P(AllocFailure, OpenAllocatesTwiceAndCloseFreesBoth) {
    arm_module(0);
    void *cd = mod_.open();
    AllocFailureStats s = stats();
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    EXPECT_EQ(s.allocations, 2);
    EXPECT_EQ(s.outstanding, 2);
    convert_once(mod_, cd, bytes({0x41, 0xB0, 0xA1, 0xA2, 0xE6}), 4);
    uint32_t ret;
    int err;
    flush(mod_, cd, 8, &ret, &err);
    EXPECT_EQ(stats().allocations, 2);
    mod_.close(cd);
    s = disarm();
    EXPECT_EQ(s.outstanding, 0);
    EXPECT_FALSE(is_loaded(ICV_TEST_TRANSLIT));
}

TEST_P(AllocFailure, OpenFailsCleanly) {
    // 1: the record; 2: the UTF-8 private data.
    for (int nth : {1, 2}) {
        for (bool with_attr : {false, true}) {
            arm_module(nth);
            errno = 0;
            void *cd = with_attr ? mod_.open_attr(ILLEGAL_DROP, nullptr) : mod_.open();
            const int err = errno;
            const AllocFailureStats s = disarm();
            EXPECT_EQ(cd, ICV_BAD_HANDLE) << nth;
            EXPECT_EQ(err, ENOMEM) << nth;
            EXPECT_EQ(s.failures, 1) << nth;
            EXPECT_EQ(s.allocations, nth) << nth;
            EXPECT_EQ(s.outstanding, 0) << "leak after failing allocation " << nth;
            EXPECT_FALSE(is_loaded(ICV_TEST_TRANSLIT)) << nth;
        }
    }
}

// Only the record and the UTF-8 private data make an open fail; a failure inside the dynamic
// loader costs nothing but the transliteration function.
TEST_P(AllocFailure, EveryAllocationOfAnOpenInTurn) {
    int failed = 0;
    bool done = false;
    for (long n = 1; !done && n < MAX_ALLOCATIONS; ++n) {
        errno = 0;
        arm_everywhere(n);
        void *cd = mod_.open();
        const int err = errno;
        done = disarm().allocations < n; // nothing failed, so no later n is reached either
        if (cd == ICV_BAD_HANDLE) {
            ++failed;
            EXPECT_EQ(err, ENOMEM) << "allocation " << n;
        } else {
            expect_converts(cd, n);
            mod_.close(cd);
        }
        EXPECT_FALSE(is_loaded(ICV_TEST_TRANSLIT)) << "after failing allocation " << n;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(failed, 2);
}

// A later open, once memory is back, works as usual.
TEST_P(AllocFailure, OpenWorksAgainAfterAFailure) {
    arm_module(2);
    EXPECT_EQ(mod_.open(), ICV_BAD_HANDLE);
    arm_module(0);
    void *cd = mod_.open();
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    expect_converts(cd, 0);
    mod_.close(cd);
    EXPECT_EQ(disarm().outstanding, 0);
}

// A one-shot conversion allocates nothing, in the module or elsewhere, so no allocation that
// fails can fail it: its records live for the call, and it never transliterates, so it does not
// load the library (which the fixture found installed). Each string takes another way: the
// lane, a stray byte replaced, a NUL dropped and a character that the input cuts.
TEST_P(AllocFailure, OneShotConversionAllocatesNothing) {
    const std::vector<unsigned char> &hangul = GetParam().hangul_in;
    auto join = [](std::vector<unsigned char> head, const std::vector<unsigned char> &tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<unsigned char> cut(hangul.begin(), hangul.end() - 1);
    for (const std::vector<unsigned char> &in :
         {hangul, join(bytes("A\xFF"), hangul), join(bytes({0x41, 0x00}), hangul),
          join(hangul, cut)}) {
        std::vector<unsigned char> copy = in;
        char out[32];
        uint32_t il = static_cast<uint32_t>(copy.size()), ol = sizeof out;
        arm_everywhere(1);
        const uint32_t r = mod_.iconvstr(reinterpret_cast<char *>(copy.data()), &il, out, &ol,
                                         NUL_IGNORE | INVALID_REPLACE);
        const AllocFailureStats s = disarm();
        EXPECT_EQ(r, 0u) << in.size();
        EXPECT_EQ(il, 0u) << in.size();
        EXPECT_GT(ol, 0u) << in.size();
        EXPECT_EQ(s.allocations, 0) << in.size();
        EXPECT_FALSE(is_loaded(ICV_TEST_TRANSLIT)) << in.size();
    }
}

// Not even the hex forms on the way in and out, nor the flush, allocate.
TEST_P(AllocFailure, ConversionCallsAllocateNothing) {
    void *cd = mod_.open_attr(ILLEGAL_TO_HEX | ILLEGAL_FROM_HEX, nullptr);
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    std::vector<unsigned char> in = GetParam().hex_text;
    char out[128];
    char *ip = reinterpret_cast<char *>(in.data()), *op = out;
    uint32_t il = static_cast<uint32_t>(in.size()), ol = sizeof out;
    arm_everywhere(0);
    const uint32_t r = mod_.iconv(cd, &ip, &il, &op, &ol);
    const uint32_t f = mod_.iconv(cd, nullptr, nullptr, &op, &ol);
    EXPECT_EQ(disarm().allocations, 0);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(f, 0u);
    mod_.close(cd);
}

// The UTF-8 private data on its own, made by the module's init_udata.
TEST_P(AllocFailure, Utf8PrivateDataFailsWithEnomemAndLeavesTheFieldEmpty) {
    ASSERT_NE(utf8(), nullptr);
    void *udata = nullptr;
    arm_module(1);
    errno = 0;
    const int r = utf8()->init_udata(&udata);
    const int err = errno;
    const AllocFailureStats s = disarm();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, ENOMEM);
    EXPECT_EQ(udata, nullptr);
    EXPECT_EQ(s.failures, 1);
    EXPECT_EQ(s.outstanding, 0);
}

// A record that exists is reset in place: the second call would fail if it allocated.
TEST_P(AllocFailure, Utf8PrivateDataThatExistsNeedsNoAllocation) {
    ASSERT_NE(utf8(), nullptr);
    void *udata = nullptr;
    arm_module(2);
    ASSERT_EQ(utf8()->init_udata(&udata), 1);
    static_cast<uint32_t *>(udata)[0] = 0xABCDE;
    const int r = utf8()->init_udata(&udata);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(static_cast<uint32_t *>(udata)[0], 0xAB000u);
    EXPECT_EQ(stats().allocations, 1);
    std::free(udata);
    EXPECT_EQ(disarm().outstanding, 0);
}
