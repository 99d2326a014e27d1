#include "host/block_pool.h"

#include <algorithm>
#include <utility>

namespace icv {

BlockPool::BlockPool(size_t count) : count_(std::max(count, RESERVE + 1)) {
    free_.reserve(count_); // so that give_back() never allocates
}

BlockPool::Block BlockPool::take(uint64_t piece) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] {
        size_t room = piece == front_ ? count_ : count_ - RESERVE;
        return stopped_ || in_use_ < room;
    });
    if (stopped_) return nullptr;
    ++in_use_;
    if (!free_.empty()) {
        Block block = std::move(free_.back());
        free_.pop_back();
        return block;
    }
    // Allocated outside the lock; blocks are recycled, never freed before the pool ends, so
    // memory stays at what the most blocks in use at a time took.
    lock.unlock();
    try {
        return std::make_unique_for_overwrite<char[]>(BLOCK_SIZE);
    } catch (...) {
        lock.lock();
        --in_use_;
        lock.unlock();
        freed_.notify_all();
        throw;
    }
}

void BlockPool::give_back(Block block) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(block));
        --in_use_;
    }
    freed_.notify_all();
}

void BlockPool::set_front(uint64_t piece) {
    {
        std::lock_guard lock(mutex_);
        front_ = piece;
    }
    freed_.notify_all();
}

void BlockPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    freed_.notify_all();
}

} // namespace icv
