#include "controls/text/WidthsWorker.h"

#include <algorithm>

namespace vantoril {

namespace {

// The blocks measured between two looks at the shared state (about 60 µs of
// work), so that a stop or a caller waiting for the end is not kept waiting.
constexpr std::size_t kBatch = 1024;
// The blocks offered at once while the text is built: about half a
// millisecond of building.
constexpr std::size_t kOfferBatch = 1024;
// How far the thread may fall behind the offered bytes before the caller
// measures the rest itself: about two batches.
constexpr std::size_t kBehind = 2 * kOfferBatch;

// The blocks that `written` bytes complete (a block is complete once the
// character after it is written), at most `blocks`.
std::size_t CompleteBlocks(std::size_t written, std::size_t blocks) {
  return std::min(written > 0 ? (written - 1) / LineWidths::kBlock : 0, blocks);
}

}  // namespace

WidthsWorker::WidthsWorker(std::shared_ptr<const std::string> text, std::shared_ptr<const PairAdvances> advances,
                           std::size_t first_block)
    : text_(std::move(text)),
      bytes_(text_->data()),
      advances_(std::move(advances)),
      blocks_(text_->capacity() / LineWidths::kBlock + 1),
      sums_(std::make_unique_for_overwrite<std::int32_t[]>(blocks_)),
      taken_(first_block),
      claimed_(first_block),
      complete_blocks_(first_block),
      offered_blocks_(first_block),
      thread_([this] { Run(); }) {}

WidthsWorker::~WidthsWorker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool WidthsWorker::OfferBatch(std::size_t written) {
  if (CompleteBlocks(written, blocks_) < offered_blocks_ + kOfferBatch) return false;
  Offer(written);
  return true;
}

void WidthsWorker::Offer(std::size_t written) {
  const std::size_t complete = CompleteBlocks(written, blocks_);
  offered_blocks_ = std::max(offered_blocks_, complete);
  {
    const std::lock_guard lock(mutex_);
    if (complete <= complete_blocks_) return;
    complete_blocks_ = complete;
  }
  changed_.notify_all();
}

void WidthsWorker::MeasureUnclaimed(std::unique_lock<std::mutex>& lock) {
  const std::size_t first = claimed_, last = complete_blocks_;
  if (first >= last) return;
  claimed_ = last;
  lock.unlock();
  SumBlocks(*advances_, bytes_, first, last - first, sums_.get() + first);
  lock.lock();
}

void WidthsWorker::TakeInto(LineWidths& widths, bool all) {
  std::unique_lock lock(mutex_);
  if (all || complete_blocks_ - claimed_ > kBehind) MeasureUnclaimed(lock);
  if (all) changed_.wait(lock, [this] { return !thread_busy_; });
  // What is measured, in order: up to the batch the thread is on.
  const std::size_t ready = thread_busy_ ? std::min(thread_from_, claimed_) : claimed_;
  const std::size_t first = taken_;
  taken_ = std::max(taken_, ready);
  lock.unlock();
  if (ready > first) widths.AppendBlocks(sums_.get() + first, ready - first);
}

void WidthsWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || claimed_ < complete_blocks_; });
    if (stop_) return;
    const std::size_t first = claimed_;
    const std::size_t count = std::min(kBatch, complete_blocks_ - first);
    claimed_ = first + count;
    thread_from_ = first;
    thread_busy_ = true;
    lock.unlock();
    SumBlocks(*advances_, bytes_, first, count, sums_.get() + first);
    lock.lock();
    thread_busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace vantoril
