// Eight threads, each with descriptors of its own, converting at once through the shared steps.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gconv_test_env.h"

namespace icv_gconv_test {
namespace {

TEST(Threads, EightThreadsWithTheirOwnDescriptors) {
    const std::string cp949 = read_file(examples_dir + "/sample.cp949.txt");
    const std::string utf8 = read_file(examples_dir + "/sample.utf8.txt");
    const std::string forms = "xIL--EAIL--B0IL--80y" + utf8.substr(0, 60) + "NI--41";
    // Through the internal form, with what its table leaves to the module.
    const std::string utf16 = [&] {
        Descriptor cd("UTF-16LE", "UTF-8");
        return whole(cd.get(), utf8 + "\xE2\x82\xAC\xE1\x84\x80\xE1\x85\xA1").out;
    }();
    struct Job {
        const char *from, *to;
        const std::string *in;
    };
    const Job jobs[] = {
        {"MS-CP949", "UTF-8", &cp949},        {"MS-CP949", "UTF-16LE", &cp949},
        {"MS-CP949-UNHEX", "UTF-8", &forms},  {"UTF-8", "MS-CP949-HEX", &utf8},
        {"UTF-16LE", "MS-CP949-HEX", &utf16}, {"MS-CP949-HEX", "UTF-32BE", &cp949},
    };
    constexpr int THREADS = 8;
    // The descriptors are opened here: the C library sets up shared steps under a lock of its
    // own, which a thread checker cannot see.
    std::vector<std::unique_ptr<Descriptor>> cds;
    std::vector<std::string> want;
    for (int t = 0; t < THREADS; ++t) {
        const Job &job = jobs[t % std::size(jobs)];
        cds.push_back(std::make_unique<Descriptor>(job.to, job.from));
        ASSERT_TRUE(cds.back()->ok());
        want.push_back(whole(cds.back()->get(), *job.in).out);
    }
    std::vector<int> failures(THREADS, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < THREADS; ++t)
        pool.emplace_back([&, t] {
            const Job &job = jobs[t % std::size(jobs)];
            for (int round = 0; round < 20; ++round) {
                const size_t room = 1 + static_cast<size_t>(round * 7 + t) % 64;
                const size_t cut = static_cast<size_t>(round * 13 + t) % job.in->size();
                if (streamed(cds[t]->get(), *job.in, {cut}, room).out != want[t]) ++failures[t];
            }
        });
    for (std::thread &th : pool)
        th.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace
} // namespace icv_gconv_test
