#pragma once
// Asks the kernel to back a long buffer with large pages (2 MiB on x86-64)
// where transparent huge pages are enabled for those who ask: writing 256
// MiB then takes 128 page faults instead of 65,536. Only the whole large
// pages inside the buffer are advised, so nothing outside it is touched or
// grows; a buffer holding none is left alone, and so is everything when
// the system says no.
#include <cstddef>

#include "generator/MemoryAdvice.h"

namespace vantoril {

class LargePages final : public MemoryAdvice {
 public:
  static constexpr std::size_t kPageBytes = std::size_t{2} << 20;

  void WillFillInOrder(char* data, std::size_t bytes) noexcept override;
};

}  // namespace vantoril
