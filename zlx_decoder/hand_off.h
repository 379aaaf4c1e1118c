// Handing work from one thread to another: a small bounded queue of items
// with a pool of items to reuse, so that nothing is allocated per item once
// the first few are made, and memory stays the same however long the run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// At most `Capacity` + 1 items exist. The producer takes a free item, fills
// it and publishes it; the consumer takes the published ones in order and
// gives them back. stop() wakes both sides for good.
template <typename Item, std::size_t Capacity = 3>
class ItemQueue {
  public:
    Item* take_free() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (free_.empty()) {
            if (made_ < Capacity + 1) {
                ++made_;
                owned_.push_back(std::make_unique<Item>());
                return owned_.back().get();
            }
            changed_.wait(lock, [&] { return !free_.empty() || stopped_; });
            if (stopped_) return nullptr;
        }
        Item* item = free_.front();
        free_.pop_front();
        return item;
    }
    void give_free(Item* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(item);
        changed_.notify_all();
    }
    void publish(Item* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(item);
        changed_.notify_all();
    }
    Item* take_full() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || stopped_; });
        if (full_.empty()) return nullptr;
        Item* item = full_.front();
        full_.pop_front();
        return item;
    }
    // The consumer gave up: the producer stops at its next hand-over.
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item*> free_;
    std::deque<Item*> full_;
    std::vector<std::unique_ptr<Item>> owned_;
    std::size_t made_ = 0;
    bool stopped_ = false;
};

