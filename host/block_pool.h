// Blocks of a fixed size for output that waits for its turn to be written: a run with several
// jobs holds at most a fixed number of them, whatever the input and the options.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace icv {

class BlockPool {
  public:
    static constexpr size_t BLOCK_SIZE = size_t{256} << 10;
    using Block = std::unique_ptr<char[]>;

    // At most `count` blocks (at least RESERVE + 1) are handed out at a time. Throws
    // std::bad_alloc.
    explicit BlockPool(size_t count);
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;

    // A block for the output of piece `piece`. Waits while the blocks in use leave fewer than
    // RESERVE free, unless `piece` is the one being written (set_front), which may take the last
    // ones: its blocks are written as they come, so it always gets one in the end, and the
    // pieces behind it cannot hold up the one in front. Null after stop(). Throws
    // std::bad_alloc.
    Block take(uint64_t piece);
    void give_back(Block block);
    // The piece whose output is being written.
    void set_front(uint64_t piece);
    // Wakes every take() for good; they return null.
    void stop();

  private:
    static constexpr size_t RESERVE = 2;

    std::mutex mutex_;
    std::condition_variable freed_;
    const size_t count_;
    size_t in_use_ = 0;
    uint64_t front_ = 0;
    bool stopped_ = false;
    std::vector<Block> free_; // given back, for the next take()
};

} // namespace icv
