// Paths of the build and small file helpers shared by the host tests.
#pragma once

#include <filesystem>
#include <string>

namespace icv_test {

inline const std::string icvconv = ICVCONV_PATH;
inline const std::string module_dir = ICV_TEST_MODULE_DIR;
inline const std::string fake_module_dir = ICV_FAKE_MODULE_DIR;
inline const std::string examples_dir = ICV_EXAMPLES_DIR;

std::string read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, const std::string &content);

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir();
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

} // namespace icv_test
