/*
 * Offer raises the count of complete blocks, Run sums blocks up to that count in batches, and
 * TakeInto hands the sums over in text order. One mutex guards the counters, sums, error and stop
 * flag, but the summing itself runs unlocked. Both sides wait on one condition variable.
 */
#include "app/WidthsWorker.h"

#include <algorithm>

namespace vantoril {

namespace {

// The blocks measured between two looks at the shared state: about 60 µs of
// work, so that a stop is not kept waiting.
constexpr std::size_t kBatch = 1024;

}  // namespace

// thread_ is declared last in the class, so Run starts with the other members already initialised.
WidthsWorker::WidthsWorker(std::shared_ptr<const std::string> text, std::shared_ptr<const PairAdvances> advances,
                           std::size_t first_block)
    : text_(std::move(text)),
      bytes_(text_->data()),
      advances_(std::move(advances)),
      next_block_(first_block),
      complete_blocks_(first_block),
      thread_([this] { Run(); }) {}

WidthsWorker::~WidthsWorker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// Offering kBlock characters completes 0 blocks; kBlock + 1 completes 1.
void WidthsWorker::Offer(std::size_t written) {
  // A block is complete once the character after it is written.
  const std::size_t complete = written > 0 ? (written - 1) / LineWidths::kBlock : 0;
  {
    const std::lock_guard lock(mutex_);
    if (complete <= complete_blocks_) return;
    complete_blocks_ = complete;
  }
  changed_.notify_all();
}

void WidthsWorker::TakeInto(LineWidths& widths, bool all) {
  std::vector<std::int32_t> taken;
  {
    std::unique_lock lock(mutex_);
    // A failed run leaves next_block_ behind, so error_ must end this wait too.
    if (all) changed_.wait(lock, [this] { return next_block_ >= complete_blocks_ || error_; });
    if (error_) std::rethrow_exception(error_);
    taken.swap(ready_);
  }
  widths.AppendBlocks(taken.data(), taken.size());
}

void WidthsWorker::Run() {
  std::vector<std::int32_t> sums;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || next_block_ < complete_blocks_; });
    if (stop_) return;
    const std::size_t first = next_block_;
    const std::size_t count = std::min(kBatch, complete_blocks_ - first);
    lock.unlock();
    try {
      sums.resize(count);
      SumBlocks(*advances_, bytes_, first, count, sums.data());
      lock.lock();
      ready_.insert(ready_.end(), sums.begin(), sums.end());
    } catch (...) {
      // An insert that throws does so with the lock already held.
      if (!lock.owns_lock()) lock.lock();
      error_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    // Advanced under the same lock as the insert, so a waiter released by this count finds the
    // sums in ready_.
    next_block_ = first + count;
    if (next_block_ >= complete_blocks_) changed_.notify_all();
  }
}

}  // namespace vantoril
