#include "host/parallel_converter.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "generic_iconv/icv_module.h"
#include "host/diagnostics.h"
#include "host/progress.h"

namespace icv {

namespace {

// Whether a character begins after `byte` whatever came before it. A byte below 0x80 is a whole
// character in UTF-8, and in CP949 either one too or the last byte of a character (the reader
// starts afresh after it, also where it ends an illegal sequence); no conversion holds anything
// after it. A hex form in the input, though, is ASCII text that the conversion gathers across
// characters; no form holds a line end, so with forms restored only a line end will do.
bool piece_may_start_after(unsigned char byte, uint32_t flags) {
    if (flags & (ILLEGAL_FROM_HEX | NON_ID_FROM_HEX)) return byte == '\n';
    return byte < 0x80;
}

// Appends to the output of the piece that a worker converts.
class PieceSink final : public Sink {
  public:
    void write(const char *data, size_t size) override { to->insert(to->end(), data, data + size); }
    std::vector<char> *to = nullptr;
};

} // namespace

unsigned available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max(std::thread::hardware_concurrency(), 1u);
}

struct ParallelConverter::Worker {
    Worker(const Module &module, uint32_t flags, size_t buffer_size)
        : conversion(module, flags), converter(conversion, sink, buffer_size, ProgressMode::off) {}
    Conversion conversion;
    PieceSink sink;
    StreamConverter converter;
};

struct ParallelConverter::Piece {
    uint64_t start = 0;
    uint64_t size = 0;
    std::vector<char> out;
    PieceResult result;
    bool done = false;
};

// The threads of one file, and what they share. Pieces are numbered in the order of the file;
// piece i lives in pieces_[i % pieces_.size()] from when it is planned until it is written.
class ParallelConverter::Run {
  public:
    Run(ParallelConverter &owner, int fd, unsigned workers) : owner_(owner), fd_(fd) {
        for (unsigned i = 0; i < workers; ++i)
            threads_.emplace_back([this, w = owner_.workers_[i].get()] { work(*w); });
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    // Also when writing failed: the threads stop after the piece at hand.
    ~Run() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }

    // Hands piece `number`, whose slot has been filled in, to the workers.
    void hand_out(uint64_t number) {
        {
            std::lock_guard lock(mutex_);
            planned_ = number + 1;
        }
        work_ready_.notify_one();
    }

    Piece &wait_for(uint64_t number) {
        Piece &piece = owner_.slot(number);
        std::unique_lock lock(mutex_);
        piece_done_.wait(lock, [&] { return piece.done; });
        return piece;
    }

  private:
    void work(Worker &worker) {
        for (;;) {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || taken_ < planned_; });
            if (stopping_) return;
            Piece &piece = owner_.slot(taken_++);
            lock.unlock();
            try {
                worker.sink.to = &piece.out;
                piece.result = worker.converter.convert_piece(fd_, piece.start, piece.size);
            } catch (...) {
                // Whatever went wrong, the sequential converter meets it again and says so.
                worker.conversion.reset();
                piece.result = PieceResult{};
            }
            lock.lock();
            piece.done = true;
            lock.unlock();
            piece_done_.notify_all();
        }
    }

    ParallelConverter &owner_;
    int fd_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable piece_done_;
    uint64_t planned_ = 0; // pieces handed out
    uint64_t taken_ = 0;   // pieces that a worker took
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

ParallelConverter::ParallelConverter(const Module &module, uint32_t flags, Sink &output,
                                     size_t buffer_size, unsigned jobs, size_t piece_size)
    : module_(module), flags_(flags), output_(output), buffer_size_(buffer_size),
      jobs_(std::max(jobs, 1u)), piece_size_(std::max<size_t>(piece_size, 1)) {}

ParallelConverter::~ParallelConverter() = default;

ParallelConverter::Piece &ParallelConverter::slot(uint64_t number) {
    return *pieces_[number % pieces_.size()];
}

bool ParallelConverter::open_workers(unsigned count) {
    try {
        // Buffers smaller than the sequential ones: a piece is about 1 MiB, and memory stays
        // within bounds with every worker busy.
        size_t buffer_size = std::min<size_t>(buffer_size_, 256 * 1024);
        while (workers_.size() < count)
            workers_.push_back(std::make_unique<Worker>(module_, flags_, buffer_size));
        // Enough pieces for every worker to have one and the writer a few more to write.
        while (pieces_.size() < jobs_ + jobs_ / 2 + 2)
            pieces_.push_back(std::make_unique<Piece>());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<uint64_t> ParallelConverter::next_start(int fd, uint64_t from, uint64_t limit) const {
    char window[4096];
    while (from < limit) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof window, limit - from));
        ssize_t n = pread(fd, window, want, static_cast<off_t>(from));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        for (ssize_t i = 0; i < n; ++i)
            if (piece_may_start_after(static_cast<unsigned char>(window[i]), flags_))
                return from + static_cast<uint64_t>(i) + 1;
        from += static_cast<uint64_t>(n);
    }
    return std::nullopt;
}

StreamResult ParallelConverter::convert(int fd, const std::string &name,
                                        StreamConverter &sequential, ProgressMode progress_mode) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return sequential.convert(fd, name);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // No more workers than the file has pieces; a small file is left to one job.
    unsigned workers = static_cast<unsigned>(std::min<uint64_t>(jobs_, size / piece_size_));
    if (workers < 2 || !open_workers(workers)) return sequential.convert(fd, name);
    Progress progress(name, size, progress_mode);
    StreamPosition written; // what of the file went to the output
    {
        Run run(*this, fd, workers);
        uint64_t planned = 0;    // pieces
        uint64_t planned_to = 0; // bytes
        bool planning = true;
        // Plans pieces while there are free slots. The last piece ends before the end of the
        // file: the sequential converter does the end, with its policies for a cut character.
        auto plan = [&](uint64_t written_pieces) {
            while (planning && planned - written_pieces < pieces_.size()) {
                uint64_t start = planned_to;
                std::optional<uint64_t> end;
                if (size - start > piece_size_)
                    end = next_start(fd, start + piece_size_,
                                     std::min(size, start + 2 * uint64_t{piece_size_}));
                if (!end || *end >= size) {
                    planning = false;
                    break;
                }
                Piece &piece = slot(planned);
                piece.start = start;
                piece.size = *end - start;
                piece.out.clear();
                piece.out.reserve(piece_size_ + piece_size_ / 2 + 4096);
                piece.done = false;
                planned_to = *end;
                run.hand_out(planned++);
            }
        };
        plan(0);
        for (uint64_t next = 0; next < planned; ++next) {
            Piece &piece = run.wait_for(next);
            if (!piece.result.clean) break;
            output_.write(piece.out.data(), piece.out.size());
            written.offset = piece.start + piece.size;
            written.replaced.add(piece.result.replaced, written.lines);
            written.lines += piece.result.lines;
            written.non_identical += piece.result.non_identical;
            progress.update(written.offset);
            plan(next + 1);
        }
    }
    if (lseek(fd, static_cast<off_t>(written.offset), SEEK_SET) < 0) {
        int err = errno;
        progress.finish(written.offset);
        report(name + ": read error: " + std::strerror(err));
        return {Outcome::unreadable, written.non_identical, written.replaced};
    }
    return sequential.resume(fd, name, written, progress);
}

} // namespace icv
