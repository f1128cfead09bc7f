#include "platform/memory/LargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace vantoril {

void LargePages::WillFillInOrder(char* data, std::size_t bytes) noexcept {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kPageBytes - 1) & ~std::uintptr_t{kPageBytes - 1};
  const std::uintptr_t end = (begin + bytes) & ~std::uintptr_t{kPageBytes - 1};
  if (end <= first || first < begin) return;
  // Advice only: a kernel without huge pages refuses it, and the buffer is
  // written as it would have been.
  ::madvise(data + (first - begin), end - first, MADV_HUGEPAGE);
}

}  // namespace vantoril
