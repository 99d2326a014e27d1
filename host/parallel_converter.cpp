#include "host/parallel_converter.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "generic_iconv/icv_module.h"
#include "host/block_pool.h"
#include "host/diagnostics.h"
#include "host/progress.h"

namespace icv {

namespace {

// A worker's input and output buffers, which never grow beyond this (a character that needs more
// is left to the sequential converter), and what it may hold besides for counting characters of
// a failed call (InputProbe, about twice the input of a call).
constexpr size_t WORKER_BUFFER_SIZE = size_t{64} << 10;
constexpr size_t WORKER_MEMORY = 3 * WORKER_BUFFER_SIZE;
// Workers take at most half of the memory, output blocks the rest.
constexpr unsigned MAX_WORKERS = PARALLEL_MEMORY_LIMIT / 2 / WORKER_MEMORY;

// Thrown through the conversion of a piece when the run stops while the piece waits for a block.
struct Stopped {};

// Whether a character begins after `byte` whatever came before it. A byte below 0x80 is a whole
// character in UTF-8, and in CP949 either one too or the last byte of a character (the reader
// starts afresh after it, also where it ends an illegal sequence); no conversion holds anything
// after it. A hex form in the input, though, is ASCII text that the conversion gathers across
// characters; no form holds a line end, so with forms restored only a line end will do.
bool piece_may_start_after(unsigned char byte, uint32_t flags) {
    if (flags & FROM_HEX_FLAGS) return byte == '\n';
    return byte < 0x80;
}

} // namespace

unsigned available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max(std::thread::hardware_concurrency(), 1u);
}

struct ParallelConverter::Piece {
    struct Filled {
        BlockPool::Block block;
        size_t size;
    };
    uint64_t start = 0;
    uint64_t size = 0;
    std::deque<Filled> blocks; // filled, not yet written
    PieceResult result;
    bool done = false;
    // Written in place: the output offset once it is known, the bytes its worker wrote there
    // itself, the length of its output once it is done, and whether all of it is written.
    uint64_t at = 0;
    uint64_t written = 0;
    uint64_t length = 0;
    bool placed = false;
};

// Fills blocks with the output of the piece that its worker converts, and hands each full one
// on: to its place in the output, or to the blocks that wait.
class ParallelConverter::PieceSink final : public Sink {
  public:
    void write(const char *data, size_t size) override;
    // Hands the block that is being filled on.
    void pass_on();

    Run *run = nullptr;
    uint64_t number = 0; // of the piece
    BlockPool::Block block;
    size_t used = 0;
};

struct ParallelConverter::Worker {
    Worker(const Module &module, uint32_t flags, size_t buffer_size)
        : conversion(module, flags), converter(conversion, sink, buffer_size, ProgressMode::off,
                                               std::max(buffer_size, WORKER_BUFFER_SIZE)) {}
    Conversion conversion;
    PieceSink sink;
    StreamConverter converter;
};

// The threads of one file, and what they share. Pieces are numbered in the order of the file;
// piece i lives in pieces_[i % pieces_.size()] from when it is planned until it is written.
//
// Output in order (a pipe): the calling thread writes the piece in front as its blocks come.
// Output in place (a file in memory): a piece's place is known once every piece before it is
// done and clean, since then their lengths are. The piece in front (the first that is not done)
// has its place, and its worker writes each block there as it fills; the worker that finishes it
// works out the places of the pieces after it that are done too, and free workers write their
// blocks. The calling thread only waits for each piece to be written. A piece that is not clean
// keeps the place of those after it from being known, so nothing past it is written.
class ParallelConverter::Run {
  public:
    // `place`: where the output of the first piece goes in `output`, or nothing for output in
    // order. Throws std::bad_alloc.
    Run(ParallelConverter &owner, int fd, unsigned workers, std::optional<uint64_t> place)
        : owner_(owner), fd_(fd), in_place_(place.has_value()), front_at_(place.value_or(0)),
          pool_(block_count(workers)) {}
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    // Also when writing failed: the threads stop after the piece at hand.
    ~Run() {
        stop();
        for (std::thread &thread : threads_)
            thread.join();
        for (std::unique_ptr<Piece> &piece : owner_.pieces_)
            piece->blocks.clear(); // of pieces left behind when the run stopped early
    }

    // Starts up to `workers` threads; the number started (a system short of threads or memory
    // may refuse some).
    unsigned start(unsigned workers) {
        try {
            threads_.reserve(workers);
            for (unsigned i = 0; i < workers; ++i)
                threads_.emplace_back([this, w = owner_.workers_[i].get()] { work(*w); });
        } catch (const std::system_error &) {
        } catch (const std::bad_alloc &) {
        }
        return static_cast<unsigned>(threads_.size());
    }

    // Hands piece `number`, whose slot has been filled in, to the workers.
    void hand_out(uint64_t number) {
        {
            std::lock_guard lock(mutex_);
            planned_ = number + 1;
        }
        work_ready_.notify_one();
    }

    // Output in order: writes the output of piece `number` to `output` as its blocks are
    // filled, until the piece is done; returns the number of bytes written.
    uint64_t write_out(uint64_t number, Sink &output) {
        Piece &piece = owner_.slot(number);
        pool_.set_front(number);
        uint64_t written = 0;
        for (;;) {
            std::unique_lock lock(mutex_);
            filled_.wait(lock, [&] { return piece.done || !piece.blocks.empty(); });
            if (piece.blocks.empty()) return written;
            Piece::Filled next = std::move(piece.blocks.front());
            piece.blocks.pop_front();
            lock.unlock();
            output.write(next.block.get(), next.size);
            written += next.size;
            pool_.give_back(std::move(next.block));
        }
    }

    // Output in place: waits until piece `number` is written, or done without being clean.
    // Throws what writing threw.
    void wait_placed(uint64_t number) {
        Piece &piece = owner_.slot(number);
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [&] {
            return failure_ || (piece.done && (piece.placed || !piece.result.clean));
        });
        if (failure_) std::rethrow_exception(failure_);
    }

    BlockPool::Block take_block(uint64_t number) {
        BlockPool::Block block = pool_.take(number);
        if (!block) throw Stopped{};
        return block;
    }

    // A filled block of piece `number`: written at its place when that is known, the blocks
    // that wait for it first; otherwise it waits, and a new block takes its place.
    void pass_on(uint64_t number, BlockPool::Block &block, size_t size) {
        Piece &piece = owner_.slot(number);
        std::unique_lock lock(mutex_);
        if (stopping_) throw Stopped{};
        if (!in_place_ || number != front_) {
            piece.blocks.emplace_back(); // keeps the block when it throws
            piece.blocks.back() = {std::move(block), size};
            lock.unlock();
            filled_.notify_all();
            return;
        }
        // Only this thread touches the piece in front until it is done, and its place stays.
        uint64_t at = front_at_ + piece.written;
        lock.unlock();
        for (Piece::Filled &filled : piece.blocks) {
            write_at(filled.block.get(), filled.size, at);
            at += filled.size;
            piece.written += filled.size;
            pool_.give_back(std::move(filled.block));
        }
        piece.blocks.clear();
        write_at(block.get(), size, at);
        piece.written += size;
    }

    void give_back(BlockPool::Block block) { pool_.give_back(std::move(block)); }

  private:
    void work(Worker &worker) {
        for (;;) {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock,
                             [&] { return stopping_ || unwritten_ < front_ || taken_ < planned_; });
            if (stopping_) return;
            // Writing first: it frees blocks, and the calling thread waits for it.
            if (unwritten_ < front_) {
                uint64_t number = unwritten_++;
                lock.unlock();
                write_waiting(number);
                continue;
            }
            uint64_t number = taken_++;
            Piece &piece = owner_.slot(number);
            lock.unlock();
            PieceSink &sink = worker.sink;
            sink.run = this;
            sink.number = number;
            try {
                piece.result = worker.converter.convert_piece(fd_, piece.start, piece.size);
                sink.pass_on();
            } catch (...) {
                // Whatever went wrong (no memory, the run stopping), the sequential converter
                // meets it again and says so, or the run is over anyway.
                worker.conversion.reset();
                if (sink.block) give_back(std::move(sink.block));
                sink.used = 0;
                piece.result = PieceResult{};
            }
            lock.lock();
            piece.done = true;
            if (in_place_) place_done_pieces();
            lock.unlock();
            filled_.notify_all();
        }
    }

    // Moves the front past the pieces that are done and clean, giving each its place; the
    // workers then write the blocks that waited for it. Called with the lock held.
    void place_done_pieces() {
        uint64_t first = front_;
        while (front_ < planned_) {
            Piece &piece = owner_.slot(front_);
            if (!piece.done || !piece.result.clean) break;
            piece.at = front_at_;
            piece.length = piece.written;
            for (const Piece::Filled &filled : piece.blocks)
                piece.length += filled.size;
            front_at_ += piece.length;
            ++front_;
        }
        if (front_ == first) return;
        pool_.set_front(front_);
        work_ready_.notify_all();
    }

    // Writes the blocks of piece `number`, which has its place, and marks it placed. No one
    // else touches the piece meanwhile: it is done, and the calling thread waits for it before
    // it plans another piece in its slot.
    void write_waiting(uint64_t number) {
        Piece &piece = owner_.slot(number);
        uint64_t at = piece.at + piece.written;
        try {
            for (Piece::Filled &filled : piece.blocks) {
                write_at(filled.block.get(), filled.size, at);
                at += filled.size;
                pool_.give_back(std::move(filled.block));
            }
        } catch (const Stopped &) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            piece.blocks.clear();
            piece.placed = true;
        }
        filled_.notify_all();
    }

    void write_at(const char *data, size_t size, uint64_t offset) {
        try {
            owner_.output_.write_at(data, size, offset);
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            stop();
            throw Stopped{};
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        pool_.stop();
        work_ready_.notify_all();
        filled_.notify_all();
    }

    ParallelConverter &owner_;
    int fd_;
    const bool in_place_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable filled_; // a block of a piece, a piece done or placed, a failure
    uint64_t planned_ = 0;           // pieces handed out
    uint64_t taken_ = 0;             // pieces that a worker took
    uint64_t front_ = 0;             // in place: the first piece that is not done and clean
    uint64_t front_at_;              // and its place, which is known
    uint64_t unwritten_ = 0;         // in place: the first piece with its place that no one writes
    bool stopping_ = false;
    std::exception_ptr failure_; // of writing in place
    BlockPool pool_;
    std::vector<std::thread> threads_;
};

void ParallelConverter::PieceSink::write(const char *data, size_t size) {
    while (size > 0) {
        if (block && used == BlockPool::BLOCK_SIZE) pass_on();
        if (!block) block = run->take_block(number);
        size_t n = std::min(size, BlockPool::BLOCK_SIZE - used);
        std::memcpy(block.get() + used, data, n);
        used += n;
        data += n;
        size -= n;
    }
}

void ParallelConverter::PieceSink::pass_on() {
    if (!block) return;
    run->pass_on(number, block, used); // keeps the block when it throws
    used = 0;
}

ParallelConverter::ParallelConverter(const Module &module, uint32_t flags, PlacedSink &output,
                                     size_t buffer_size, unsigned jobs, size_t piece_size)
    : module_(module), flags_(flags), output_(output), buffer_size_(buffer_size),
      jobs_(std::max(jobs, 1u)), piece_size_(std::max<size_t>(piece_size, 1)) {}

ParallelConverter::~ParallelConverter() = default;

ParallelConverter::Piece &ParallelConverter::slot(uint64_t number) {
    return *pieces_[number % pieces_.size()];
}

size_t ParallelConverter::block_count(unsigned workers) {
    return (PARALLEL_MEMORY_LIMIT - size_t{workers} * WORKER_MEMORY) / BlockPool::BLOCK_SIZE;
}

bool ParallelConverter::open_workers(unsigned count) {
    try {
        size_t buffer_size = std::min(buffer_size_, WORKER_BUFFER_SIZE);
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
    unsigned workers = static_cast<unsigned>(
        std::min<uint64_t>({jobs_, size / piece_size_, uint64_t{MAX_WORKERS}}));
    if (workers < 2 || !open_workers(workers)) return sequential.convert(fd, name);
    // Six bytes of a hex form for each byte is as far as output usually outgrows its input.
    std::optional<uint64_t> place = output_.place(6 * size);
    // Without threads the sequential converter writes it all, in order.
    auto alone = [&] {
        if (place) output_.finish_placing(*place);
        return sequential.convert(fd, name);
    };
    std::optional<Run> run;
    try {
        run.emplace(*this, fd, workers, place);
    } catch (const std::bad_alloc &) {
        return alone();
    }
    if (run->start(workers) == 0) {
        run.reset();
        return alone();
    }
    Progress progress(name, size, progress_mode);
    StreamPosition written; // what of the file went to the output, or was left out of it
    written.offset = sequential.dropped_signature(fd);
    uint64_t written_past = 0; // output of a piece that did not end clean, written all the same
    uint64_t placed_to = place.value_or(0); // in place: where the written output ends
    {
        uint64_t planned = 0;                 // pieces
        uint64_t planned_to = written.offset; // bytes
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
                piece.done = piece.placed = false;
                piece.written = piece.length = 0;
                planned_to = *end;
                run->hand_out(planned++);
            }
        };
        plan(0);
        for (uint64_t next = 0; next < planned; ++next) {
            uint64_t streamed = 0;
            if (place)
                run->wait_placed(next);
            else
                streamed = run->write_out(next, output_);
            Piece &piece = slot(next);
            if (!piece.result.clean) {
                written_past = place ? piece.written : streamed;
                break;
            }
            if (place) {
                placed_to += piece.length;
                output_.placed(placed_to);
            }
            written.offset = piece.start + piece.size;
            written.replaced.add(piece.result.replaced, written.lines);
            written.lines += piece.result.lines;
            written.non_identical += piece.result.non_identical;
            progress.update(written.offset);
            plan(next + 1);
        }
        run.reset();
        if (place) output_.finish_placing(placed_to + written_past);
    }
    if (lseek(fd, static_cast<off_t>(written.offset), SEEK_SET) < 0) {
        int err = errno;
        progress.finish(written.offset);
        report(name + ": read error: " + std::strerror(err));
        return {Outcome::unreadable, written.non_identical, written.replaced};
    }
    return sequential.resume(fd, name, written, progress, written_past);
}

} // namespace icv
