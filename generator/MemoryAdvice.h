#pragma once
// What the Generate command tells the system of the room it reserves for a
// password before writing it. The real advice asks for large pages, so that
// a long password is not written a page fault every 4 KiB; the command works
// the same without any.
#include <cstddef>

namespace vantoril {

class MemoryAdvice {
 public:
  virtual ~MemoryAdvice() = default;
  // The `bytes` from `data` on, just reserved, are about to be written in
  // order. Advice only: nothing may fail or change what is written.
  virtual void WillFillInOrder(char* data, std::size_t bytes) noexcept = 0;
};

}  // namespace vantoril
