/*
 * Reads, writes and lists files, runs the built icvconv through run, and makes temporary
 * directories that delete themselves. A file that cannot be opened for reading or a directory that
 * cannot be made throws, which fails the test there.
 */
#include "test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace icv_test {

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string repeat(const std::string &piece, size_t times) {
    std::string all;
    all.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        all += piece;
    return all;
}

std::vector<std::string> names_in(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    // directory_iterator gives no fixed order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

RunResult icvconv_run(std::vector<std::string> args, const RunOptions &options) {
    args.insert(args.begin(), icvconv);
    return run(args, options);
}

RunResult icvconv_pipe(std::vector<std::string> args, const std::string &input,
                       RunOptions options) {
    // Replaces any input already in `options`, which is the caller's copy and so leaves the
    // original alone.
    options.input = input;
    return icvconv_run(std::move(args), options);
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path &under) {
    std::string tmpl = (under / "icvconv-test.XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so afterwards tmpl holds the real name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create " + tmpl);
    path_ = tmpl;
    // mkdtemp creates the directory with mode 0700, which would shut out a child run as another
    // user.
    chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports a failed removal there and does not throw from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace icv_test
