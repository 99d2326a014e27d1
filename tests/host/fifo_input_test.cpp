// icvconv reading a FIFO, whose writer may come before, with or after icvconv: every byte
// arrives, nothing waits for ever, and the writer is never cut off.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

enum class Start { writer_first, together, icvconv_first };

struct FifoCase {
    const char *name;
    Start start;
    bool to_file; // -o, with a regular file before the FIFO; else standard output
};

void PrintTo(const FifoCase &c, std::ostream *os) {
    *os << c.name;
}

class FifoInput : public testing::TestWithParam<FifoCase> {};

TEST_P(FifoInput, EveryRunConvertsAllOfIt) {
    const FifoCase &c = GetParam();
    TempDir dir;
    fs::path fifo = dir / "input.fifo", in = dir / "in.cp949", out = dir / "out.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // More than a pipe holds, so that a writer with no reader would block or be cut off.
    write_file(in, repeat(read_file(sample_cp949), 64));
    const std::string converted = repeat(read_file(sample_utf8), 64);
    const std::string expected = c.to_file ? read_file(sample_utf8) + converted : converted;
    std::vector<std::string> args = {icvconv};
    if (c.to_file) args.insert(args.end(), {"-o", out.string(), sample_cp949});
    args.push_back(fifo.string());
    const std::vector<std::string> writer_args = {"/bin/sh", "-c", "exec cat \"$0\" > \"$1\"",
                                                  in.string(), fifo.string()};
    const auto pause = std::chrono::milliseconds(3);

    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        write_file(out, "old");
        RunOptions icvconv_options;
        if (!c.to_file) icvconv_options.stdout_append_to = out.string();
        std::unique_ptr<Child> writer, run;
        if (c.start == Start::icvconv_first) {
            run = std::make_unique<Child>(args, icvconv_options);
            std::this_thread::sleep_for(pause);
        }
        writer = std::make_unique<Child>(writer_args);
        if (c.start == Start::writer_first) std::this_thread::sleep_for(pause);
        if (!run) run = std::make_unique<Child>(args, icvconv_options);

        RunResult converted_run = run->wait(20000);
        RunResult written = writer->wait(20000);
        ASSERT_FALSE(converted_run.timed_out);
        ASSERT_FALSE(written.timed_out);
        EXPECT_EQ(written.signal, 0);
        EXPECT_EQ(written.exit_status, 0);
        ASSERT_EQ(converted_run.exit_status, 0);
        ASSERT_EQ(read_file(out), c.to_file ? expected : "old" + expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , FifoInput,
    testing::Values(FifoCase{"WriterFirst", Start::writer_first, false},
                    FifoCase{"Together", Start::together, false},
                    FifoCase{"IcvconvFirst", Start::icvconv_first, false},
                    FifoCase{"WriterFirstToFile", Start::writer_first, true},
                    FifoCase{"TogetherToFile", Start::together, true},
                    FifoCase{"IcvconvFirstToFile", Start::icvconv_first, true}),
    [](const testing::TestParamInfo<FifoCase> &info) { return std::string(info.param.name); });

// With -o, the output is written only when the FIFO was read through: bad input in it leaves
// the file as it was.
TEST(FifoInputToFile, BadInputInTheFifoLeavesTheFileAsItWas) {
    TempDir dir;
    fs::path fifo = dir / "input.fifo", out = dir / "out.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_file(out, "old");
    write_file(dir / "bad", "good\nbad \xA2\xE6\n");
    Child writer(
        {"/bin/sh", "-c", "exec cat \"$0\" > \"$1\"", (dir / "bad").string(), fifo.string()});
    RunResult r = icvconv_run({"-o", out.string(), sample_cp949, fifo.string()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(out), "old");
    EXPECT_EQ(writer.wait(20000).exit_status, 0);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bad", "input.fifo", "out.txt"}));
}

} // namespace
} // namespace icv_test
