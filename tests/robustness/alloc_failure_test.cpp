// Opens with each allocation failing in turn. Runs with the allocation-failure library preloaded,
// under valgrind or LeakSanitizer, which fail the run if anything leaks; the test itself checks
// the results and that no failed or closed open leaves the transliteration library loaded.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>

#include "generic_iconv/generic_iconv.h"
#include "tests/support/module_loader.h"

namespace {

struct Injector {
    void (*arm)(long) = nullptr;
    long (*disarm)() = nullptr;

    Injector() {
        arm = reinterpret_cast<void (*)(long)>(dlsym(RTLD_DEFAULT, "icv_alloc_fail_arm"));
        disarm = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "icv_alloc_fail_disarm"));
    }
    bool ok() const { return arm && disarm; }
};

const IcvModule &module() {
    static IcvModule m;
    static const bool loaded = m.load(ICV_TEST_MODULE).empty();
    (void)loaded;
    return m;
}

// Hangul 0xB0A1 converts to EA B0 80.
bool converts(void *cd) {
    char in[] = "\xB0\xA1";
    char out[8];
    char *ip = in, *op = out;
    uint32_t il = 2, ol = sizeof out;
    return module().iconv(cd, &ip, &il, &op, &ol) == 0 && op - out == 3 &&
           std::memcmp(out, "\xEA\xB0\x80", 3) == 0;
}

class AllocFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!inj.ok())
            GTEST_SKIP() << "needs the allocation-failure library preloaded (ctest does that)";
        ASSERT_NE(module().dl, nullptr) << dlerror();
        ASSERT_FALSE(is_loaded(ICV_TEST_TRANSLIT));
        // The allocations of one open that succeeds; the loader's own ones among them.
        inj.arm(0);
        void *cd = module().open();
        const long count = inj.disarm();
        ASSERT_NE(cd, ICV_BAD_HANDLE);
        ASSERT_NE(static_cast<iconv_state *>(cd)->translit_fn, nullptr);
        ASSERT_TRUE(is_loaded(ICV_TEST_TRANSLIT)); // the check below can see it
        module().close(cd);
        ASSERT_GE(count, 2) << "an open allocates the record and the UTF-8 private data";
    }

    Injector inj;
    static constexpr long MAX_ALLOCATIONS = 10000;
};

} // namespace

// Only the record and the UTF-8 private data make an open fail; a failure inside the dynamic
// loader costs nothing but the transliteration function.
TEST_F(AllocFailure, EveryAllocationOfAnOpenInTurn) {
    int failed = 0;
    bool done = false;
    for (long n = 1; !done && n < MAX_ALLOCATIONS; ++n) {
        errno = 0;
        inj.arm(n);
        void *cd = module().open();
        const int err = errno;
        done = inj.disarm() < n; // nothing failed, so no later n is reached either
        if (cd == ICV_BAD_HANDLE) {
            ++failed;
            EXPECT_EQ(err, ENOMEM) << "allocation " << n;
        } else {
            EXPECT_TRUE(converts(cd)) << "allocation " << n;
            module().close(cd);
        }
        EXPECT_FALSE(is_loaded(ICV_TEST_TRANSLIT)) << "after failing allocation " << n;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(failed, 2);
}

TEST_F(AllocFailure, OneShotConversionWithEachAllocationFailing) {
    int failed = 0;
    bool done = false;
    for (long n = 1; !done && n < MAX_ALLOCATIONS; ++n) {
        char in[] = "\xB0\xA1";
        char out[8] = {};
        uint32_t il = 2, ol = sizeof out;
        errno = 0;
        inj.arm(n);
        const uint32_t r = module().iconvstr(in, &il, out, &ol, 0);
        const int err = errno;
        done = inj.disarm() < n; // nothing failed, so no later n is reached either
        if (r == ICV_FAILED) {
            ++failed;
            EXPECT_EQ(err, ENOMEM) << "allocation " << n;
            EXPECT_EQ(il, 2u);
            EXPECT_EQ(ol, sizeof out);
        } else {
            EXPECT_EQ(r, 0u);
            EXPECT_EQ(std::string(out, sizeof out - ol), "\xEA\xB0\x80") << "allocation " << n;
        }
        EXPECT_FALSE(is_loaded(ICV_TEST_TRANSLIT)) << "after failing allocation " << n;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(failed, 2);
}

TEST_F(AllocFailure, ConversionCallsAllocateNothing) {
    void *cd = module().open_attr(ILLEGAL_TO_HEX | ILLEGAL_FROM_HEX, nullptr);
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    char in[] = "A\xB0\xA1\x81\x0AIL--C9IL-";
    char out[128];
    char *ip = in, *op = out;
    uint32_t il = sizeof in - 1, ol = sizeof out;
    inj.arm(0);
    const uint32_t r = module().iconv(cd, &ip, &il, &op, &ol);
    const uint32_t f = module().iconv(cd, nullptr, nullptr, &op, &ol);
    EXPECT_EQ(inj.disarm(), 0);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(f, 0u);
    module().close(cd);
}
