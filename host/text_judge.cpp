/*
 * Judges how text reads as UTF-8 and as MS-CP949, line by line, and tallies the two readings side
 * by side. TextJudge::judge cuts its input into chunks that end after a byte below 0x80, gives
 * each chunk to both Reading objects and pairs up their lines. judge_file cuts a file at line
 * ends, lets several threads judge the pieces, each with its own TextJudge, and appends the
 * tallies in file order. is_utf8_text needs only the UTF-8 reading and stops at its first failure.
 * The modules are loaded once and shared by reference, so they must outlive the calls that use
 * them.
 */
#include "host/text_judge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "host/icvconv_options.h"
#include "host/parallel_converter.h"

namespace icv {

namespace {

// A run of bytes of 0x80 or above has no place where both readings are sure to stand between
// characters; such a run may take the whole buffer, which then grows up to this.
constexpr size_t MAX_JUDGE_BUFFER = size_t{64} << 20;

// Where a chunk may end: after its last byte below 0x80.
size_t safe_end(const char *data, size_t size) {
    // In both encodings a byte below 0x80 can only be a whole character or, in CP949, the second
    // byte of one, so a character begins right after it. For "ab" followed by 0xB0 the result is
    // 2, and 0xB0 waits for the next read; 0 means that no such byte was found.
    for (size_t i = size; i > 0; --i)
        if (static_cast<unsigned char>(data[i - 1]) < 0x80) return i;
    return 0;
}

} // namespace

ReadingModules load_reading_modules(const std::string &dir, const char *needed_by) {
    try {
        Module cp949 = Module::load(dir, "MS-CP949", "UTF-8");
        Module utf8 = Module::load(dir, "UTF-8", "MS-CP949");
        // Made before the return statement moves cp949 away.
        std::unique_ptr<CharacterKinds> kinds = character_kinds(cp949);
        return {std::move(cp949), std::move(utf8), std::move(kinds)};
    } catch (const LoadError &e) {
        throw LoadError(std::string(e.what()) + "\n" + needed_by +
                        " reads with both modules, MS-CP949%UTF-8.so and UTF-8%MS-CP949.so");
    }
}

TextJudge::TextJudge(const ReadingModules &modules) : modules_(modules), buffer_(MAX_BUFFER_SIZE) {}

// With `positioned`, pread leaves the file position alone, so threads can share one `fd`;
// otherwise read() goes on from where `fd` stands. Without `size` it reads to the end of the
// input.
FileTally TextJudge::judge(int fd, bool positioned, uint64_t start, std::optional<uint64_t> size,
                           bool keep_choices) {
    Reading as_utf8(modules_.utf8, Encoding::utf8, *modules_.kinds);
    Reading as_cp949(modules_.cp949, Encoding::cp949, *modules_.kinds);
    std::vector<LineReading> utf8_lines, cp949_lines;
    FileTally tally;
    tally.keep_choices = keep_choices;
    uint64_t offset = start; // of buffer_[0]
    uint64_t next = start;   // where the next read starts
    size_t held = 0;
    for (bool at_end = false; !at_end;) {
        // A full buffer here means that the last chunk found no place to end. Without more room
        // the next read would ask for 0 bytes, and its 0 would pass for the end of the input.
        if (held == buffer_.size()) buffer_.resize(std::min(buffer_.size() * 2, MAX_JUDGE_BUFFER));
        size_t want = buffer_.size() - held;
        if (size) want = static_cast<size_t>(std::min<uint64_t>(want, start + *size - next));
        // A piece that is read to its end leaves nothing to want, and the 0 then ends the loop
        // just as the end of the file does.
        ssize_t n = want == 0    ? 0
                    : positioned ? pread(fd, buffer_.data() + held, want, static_cast<off_t>(next))
                                 : read(fd, buffer_.data() + held, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ReadFailure{errno};
        next += static_cast<uint64_t>(n);
        held += static_cast<size_t>(n);
        at_end = n == 0;
        size_t end = at_end ? held : safe_end(buffer_.data(), held);
        if (end == 0 && held == buffer_.size() && buffer_.size() == MAX_JUDGE_BUFFER)
            throw ReadFailure{EFBIG}; // 64 MiB without a byte below 0x80
        if (end == 0) continue;
        as_utf8.read(buffer_.data(), end, offset, at_end, utf8_lines);
        as_cp949.read(buffer_.data(), end, offset, at_end, cp949_lines);
        // Both readings have seen the same line ends.
        for (size_t i = 0; i < utf8_lines.size(); ++i)
            tally.add(utf8_lines[i], cp949_lines[i]);
        utf8_lines.clear();
        cp949_lines.clear();
        std::memmove(buffer_.data(), buffer_.data() + end, held - end);
        held -= end;
        offset += end;
    }
    tally.set_failure(Encoding::utf8, as_utf8.first_failure());
    tally.set_failure(Encoding::cp949, as_cp949.first_failure());
    return tally;
}

// Anything but a regular file gets one job, even when more were asked for, since pieces are read
// by position.
unsigned judge_jobs(std::optional<unsigned> jobs, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    if (jobs) return *jobs;
    return static_cast<uint64_t>(st.st_size) >= PARALLEL_JUDGE_SIZE ? available_cores() : 1;
}

FileTally judge_file(const ReadingModules &modules, int fd, unsigned jobs, size_t piece_size,
                     bool keep_choices) {
    struct stat st;
    if (fstat(fd, &st) != 0) throw ReadFailure{errno};
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Pieces end after the first line end at or past each multiple of the piece size.
    std::vector<uint64_t> ends;
    // Each search starts `piece_size` past the previous cut. With size 250, pieces of 100 and line
    // ends at bytes 120 and 240, the cuts are 121 and 241, and the pieces end at 121, 241 and 250.
    for (uint64_t from = 0; jobs > 1 && from < size;) {
        uint64_t at = from + piece_size;
        if (at >= size) break;
        char window[4096];
        for (;;) {
            ssize_t n = pread(fd, window, sizeof window, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw ReadFailure{errno};
            // The file got shorter since fstat; this stops the cutting.
            if (n == 0) {
                at = size;
                break;
            }
            const void *nl = std::memchr(window, '\n', static_cast<size_t>(n));
            if (nl) {
                at += static_cast<uint64_t>(static_cast<const char *>(nl) - window) + 1;
                break;
            }
            at += static_cast<uint64_t>(n);
        }
        // A cut at the very end would only add an empty piece, as `size` is appended below anyway.
        if (at >= size) break;
        ends.push_back(at);
        from = at;
    }
    ends.push_back(size);
    if (ends.size() == 1) return TextJudge(modules).judge(fd, true, 0, std::nullopt, keep_choices);

    std::vector<FileTally> tallies(ends.size());
    std::atomic<size_t> taken{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto work = [&] {
        try {
            TextJudge judge(modules);
            // The atomic counter hands out each index once, so each tally slot has a single writer
            // and needs no lock.
            for (size_t i; (i = taken++) < ends.size();) {
                uint64_t from = i == 0 ? 0 : ends[i - 1];
                // The last piece reads to the end of the file as it is now.
                std::optional<uint64_t> piece;
                if (i + 1 < ends.size()) piece = ends[i] - from;
                tallies[i] = judge.judge(fd, true, from, piece, keep_choices);
            }
        } catch (...) {
            // An exception that left the thread would end the process. The first one is kept for
            // the caller, and moving `taken` to the end keeps the other threads from starting
            // further pieces.
            std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            taken = ends.size();
        }
    };
    std::vector<std::thread> threads;
    unsigned count = static_cast<unsigned>(std::min<size_t>(jobs, ends.size()));
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back(work);
    for (std::thread &thread : threads)
        thread.join();
    // Read without the lock, since all threads have been joined.
    if (failure) std::rethrow_exception(failure);
    FileTally tally = std::move(tallies[0]);
    for (size_t i = 1; i < tallies.size(); ++i)
        tally.append(tallies[i]);
    return tally;
}

} // namespace icv

namespace icv {

// False for pure ASCII as well: true needs at least one non-ASCII character and no failure. Reads
// by position from byte 0, so `fd` must be seekable and its position stays as it was.
bool is_utf8_text(const ReadingModules &modules, int fd) {
    Reading as_utf8(modules.utf8, Encoding::utf8, *modules.kinds);
    std::vector<LineReading> lines;
    std::vector<char> buffer(MAX_BUFFER_SIZE);
    bool non_ascii = false;
    uint64_t offset = 0;
    size_t held = 0;
    for (bool at_end = false; !at_end;) {
        if (held == buffer.size()) return false; // no byte below 0x80 in 1 MiB: not text
        ssize_t n = pread(fd, buffer.data() + held, buffer.size() - held,
                          static_cast<off_t>(offset + held));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ReadFailure{errno};
        held += static_cast<size_t>(n);
        at_end = n == 0;
        size_t end = at_end ? held : safe_end(buffer.data(), held);
        // ASCII is valid UTF-8 and tells nothing: only text with other bytes is read, so that
        // a large ASCII file costs little more than a look at its bytes.
        bool ascii = true;
        for (size_t i = 0; i < end && ascii; ++i)
            ascii = static_cast<unsigned char>(buffer[i]) < 0x80;
        if (!ascii) as_utf8.read(buffer.data(), end, offset, at_end, lines);
        if (as_utf8.first_failure()) return false;
        for (const LineReading &line : lines)
            non_ascii = non_ascii || line.stats.non_ascii > 0;
        lines.clear();
        std::memmove(buffer.data(), buffer.data() + end, held - end);
        held -= end;
        offset += end;
    }
    return non_ascii;
}

} // namespace icv
