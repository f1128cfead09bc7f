#pragma once
// Measures a growing text on a thread of its own, while the text is being
// built: whole blocks of LineWidths::kBlock characters, as soon as the
// characters after them are written, each block's width handed back to be
// appended to the text's LineWidths. The builder never waits for it: the
// widths are taken as far as they are ready; when the thread falls behind
// (no core is free for it), the caller measures the blocks it has not begun
// itself, and so once the text is whole.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "controls/text/LineWidths.h"

namespace vantoril {

class WidthsWorker {
 public:
  // Measures `text` from block `first_block` on, with `advances`, up to the
  // room reserved for the text (its bytes stay where they are while it
  // grows).
  WidthsWorker(std::shared_ptr<const std::string> text, std::shared_ptr<const PairAdvances> advances,
               std::size_t first_block);
  // Stops the measuring, at the end of the batch in hand.
  ~WidthsWorker();
  WidthsWorker(const WidthsWorker&) = delete;
  WidthsWorker& operator=(const WidthsWorker&) = delete;

  // The first `written` bytes of the text are written and may be measured.
  void Offer(std::size_t written);
  // As Offer, but only once the bytes written since the last offer complete
  // a batch of blocks, so that the thread is woken (a system call, and a
  // switch on its core) a few hundred times a build, not at every step.
  // Returns whether they were offered.
  bool OfferBatch(std::size_t written);
  // Appends to `widths` the blocks measured so far, in order. With `all`,
  // every block the offered bytes complete is measured first; otherwise the
  // caller measures only what the thread has fallen behind by.
  void TakeInto(LineWidths& widths, bool all);

 private:
  void Run();
  // Measures the blocks no one has begun, up to the last complete one, on the
  // calling thread; `lock` is held before and after.
  void MeasureUnclaimed(std::unique_lock<std::mutex>& lock);

  const std::shared_ptr<const std::string> text_;
  const char* const bytes_;
  const std::shared_ptr<const PairAdvances> advances_;
  const std::size_t blocks_;  // room for the blocks of the reserved text
  // Of every block, as measured (a block's place never moves); left
  // unwritten until then, so that its pages come to the thread that fills them.
  const std::unique_ptr<std::int32_t[]> sums_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t taken_;            // the first block not appended to the widths yet
  std::size_t claimed_;          // the first block no one has begun
  std::size_t complete_blocks_;  // the blocks the offered bytes complete
  std::size_t offered_blocks_;   // complete_blocks_ as the caller last set it (the caller's own)
  std::size_t thread_from_ = 0;  // the batch the thread is measuring, when busy
  bool thread_busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vantoril
