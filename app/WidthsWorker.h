#pragma once
// Measures a growing text on a thread of its own, while the text is being
// built: whole blocks of LineWidths::kBlock characters, as soon as the
// characters after them are written, each block's width handed back to be
// appended to the text's LineWidths. The builder never waits for it; the
// widths are taken as far as they are ready, and all of them once the text
// is whole.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/LineWidths.h"

namespace vantoril {

class WidthsWorker {
 public:
  // Measures `text` from block `first_block` on, with `advances`; the text's
  // room is reserved, so that its bytes stay where they are while it grows.
  WidthsWorker(std::shared_ptr<const std::string> text, std::shared_ptr<const PairAdvances> advances,
               std::size_t first_block);
  // Stops the measuring, at the end of the batch in hand.
  ~WidthsWorker();
  WidthsWorker(const WidthsWorker&) = delete;
  WidthsWorker& operator=(const WidthsWorker&) = delete;

  const std::shared_ptr<const std::string>& Text() const { return text_; }
  // The first `written` bytes of the text are written and may be measured.
  void Offer(std::size_t written);
  // Appends to `widths` the blocks measured so far (without waiting); with
  // `all`, waits until every block the offered bytes complete is measured.
  // An error of the measuring (no memory left) is raised here.
  void TakeInto(LineWidths& widths, bool all);

 private:
  void Run();

  const std::shared_ptr<const std::string> text_;
  const char* const bytes_;
  const std::shared_ptr<const PairAdvances> advances_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_block_;           // the first block not measured yet (by the thread)
  std::size_t complete_blocks_ = 0;  // the blocks the offered bytes complete
  std::vector<std::int32_t> ready_;  // measured, not taken yet
  std::exception_ptr error_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vantoril
