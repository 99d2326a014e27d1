// Paths of the build, and helpers shared by the host tests: files, directories, icvconv runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "subprocess.h"

namespace icv_test {

inline const std::string icvconv = ICVCONV_PATH;
inline const std::string module_dir = ICV_TEST_MODULE_DIR;
inline const std::string fake_module_dir = ICV_FAKE_MODULE_DIR;
// The forward module and a UTF-8 to CP949 module of the tests (see CMakeLists.txt).
inline const std::string host_test_module_dir = ICV_HOST_TEST_MODULE_DIR;
inline const std::string examples_dir = ICV_EXAMPLES_DIR;
inline const std::string sample_cp949 = examples_dir + "/sample.cp949.txt";
inline const std::string sample_utf8 = examples_dir + "/sample.utf8.txt";

std::string read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, const std::string &content);
std::string repeat(const std::string &piece, size_t times);
std::vector<std::string> names_in(const std::filesystem::path &dir); // sorted

// icvconv with `args`; standard input is /dev/null unless `options` gives some.
RunResult icvconv_run(std::vector<std::string> args, const RunOptions &options = {});
// icvconv with `input` on standard input.
RunResult icvconv_pipe(std::vector<std::string> args, const std::string &input,
                       RunOptions options = {});

// Whether the real UTF-8 to CP949 module is in the build's module directory.

// A fresh directory, removed with everything in it at the end of the test. Anyone may enter it,
// so that a child run as another user reaches what the test puts there.
class TempDir {
  public:
    TempDir();
    // In `under` rather than the temporary directory.
    explicit TempDir(const std::filesystem::path &under);
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir();
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

} // namespace icv_test
