// Conversion calls of any size on a thread with a small stack, as thread pools give them.
#include "tests/module/module_fixture.h"

#include <pthread.h>

#include <cerrno>
#include <string>

namespace {

constexpr size_t SMALL_STACK = 64 * 1024;

// About 1 MiB of Korean text with spaces, newlines and now and then a stray byte.
std::string large_cp949() {
    std::string s;
    uint32_t n = 0;
    while (s.size() < (1u << 20)) {
        const uint32_t lead = 0xB0 + n % 0x17;
        const uint32_t trail = 0xA1 + (n * 7) % 0x5E;
        s += static_cast<char>(lead);
        s += static_cast<char>(trail);
        if (n % 5 == 4) s += ' ';
        if (n % 97 == 96) s += '\n';
        if (n % 20011 == 20010) s += '\x80';
        ++n;
    }
    return s;
}

struct Job {
    const IcvModule *mod;
    void *cd; // null: a one-shot conversion, whose records live on the thread's stack
    std::string in;
    std::string out;
    uint32_t ret = 0;
    int err = 0;
    uint32_t in_left = 0;
};

// One _icv_iconv call, or one-shot conversion, over the whole input with ample room.
void *convert_all(void *arg) {
    Job &job = *static_cast<Job *>(arg);
    char *ip = job.in.data();
    uint32_t il = static_cast<uint32_t>(job.in.size());
    char *op = job.out.data();
    uint32_t ol = static_cast<uint32_t>(job.out.size());
    errno = 0;
    job.ret = job.cd != nullptr ? job.mod->iconv(job.cd, &ip, &il, &op, &ol)
                                : job.mod->iconvstr(ip, &il, op, &ol, INVALID_REPLACE);
    job.err = errno;
    job.in_left = il;
    job.out.resize(job.out.size() - ol);
    return nullptr;
}

void run(Job &job, size_t stack_size) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    if (stack_size != 0) {
        ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_size), 0);
    }
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, convert_all, &job), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
}

class SmallStack : public ModuleTest {};

TEST_F(SmallStack, OneMebibyteCallOnASixtyFourKibibyteThread) {
    for (uint32_t flags : {0u, INVALID_REPLACE, ILLEGAL_TO_HEX}) {
        void *small_cd = mod_.open_attr(flags, nullptr);
        void *big_cd = mod_.open_attr(flags, nullptr);
        ASSERT_NE(small_cd, ICV_BAD_HANDLE);
        ASSERT_NE(big_cd, ICV_BAD_HANDLE);
        Job small{&mod_, small_cd, large_cp949(), std::string(4u << 20, '\0')};
        Job big{&mod_, big_cd, small.in, small.out};
        run(small, SMALL_STACK);
        run(big, 0); // the default stack, for the expected outcome
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        EXPECT_EQ(small.ret, big.ret);
        EXPECT_EQ(small.err, big.err);
        EXPECT_EQ(small.in_left, big.in_left);
        EXPECT_TRUE(small.out == big.out);
        if (flags != 0) {
            EXPECT_EQ(small.ret, 0u);
            EXPECT_EQ(small.in_left, 0u);
            EXPECT_GT(small.out.size(), 1u << 20);
        } else {
            EXPECT_EQ(small.err, EILSEQ); // at the first stray byte, well past the lane's start
            EXPECT_GT(small.out.size(), 40000u);
        }
        mod_.close(small_cd);
        mod_.close(big_cd);
    }
}

TEST_F(SmallStack, OneMebibyteOneShotConversionOnASixtyFourKibibyteThread) {
    Job small{&mod_, nullptr, large_cp949(), std::string(4u << 20, '\0')};
    Job big{&mod_, nullptr, small.in, small.out};
    run(small, SMALL_STACK);
    run(big, 0);
    EXPECT_EQ(small.ret, 0u);
    EXPECT_EQ(small.in_left, 0u);
    EXPECT_GT(small.out.size(), 1u << 20);
    EXPECT_TRUE(small.out == big.out);
}

} // namespace
