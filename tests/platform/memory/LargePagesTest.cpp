#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/memory/LargePages.h"

namespace vantoril {
namespace {

constexpr std::size_t kPage = LargePages::kPageBytes;

// The kernel's view of the mapping that holds `address`: its bounds and
// whether it carries the large-page advice ("hg" among its flags).
struct Mapping {
  std::uintptr_t begin = 0, end = 0;
  bool advised = false;
};

Mapping MappingOf(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  Mapping found;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = begin <= at && at < end;
      if (inside) found = {begin, end, false};
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      found.advised = (line + " ").find(" hg ") != std::string::npos;
    }
  }
  return found;
}

// A mapping of its own, starting on a large page, unmapped at the end.
class Arena {
 public:
  Arena() {
    raw_ = ::mmap(nullptr, kBytes + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw_ == MAP_FAILED) throw std::runtime_error("mmap");
    const auto start = (reinterpret_cast<std::uintptr_t>(raw_) + kPage - 1) & ~std::uintptr_t{kPage - 1};
    base_ = static_cast<char*>(raw_) + (start - reinterpret_cast<std::uintptr_t>(raw_));
  }
  ~Arena() { ::munmap(raw_, kBytes + kPage); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  char* At(std::size_t offset) const { return base_ + offset; }
  static constexpr std::size_t kBytes = 8 * kPage;

 private:
  void* raw_;
  char* base_;
};

TEST(LargePagesTest, AdvisesExactlyTheWholeLargePagesInsideTheBuffer) {
  {
    const Arena probe;
    if (::madvise(probe.At(0), kPage, MADV_HUGEPAGE) != 0) GTEST_SKIP() << "this kernel takes no large-page advice";
  }
  {
    const Arena arena;
    // 5.5 large pages from 4 KiB past a large page: pages 1 to 4 lie
    // wholly inside it.
    char* const data = arena.At(4096);
    LargePages().WillFillInOrder(data, 5 * kPage + kPage / 2);
    const Mapping inner = MappingOf(arena.At(kPage));
    EXPECT_TRUE(inner.advised);
    EXPECT_EQ(inner.begin, reinterpret_cast<std::uintptr_t>(arena.At(kPage)));
    EXPECT_EQ(inner.end, reinterpret_cast<std::uintptr_t>(arena.At(5 * kPage)));
    EXPECT_FALSE(MappingOf(data).advised);                 // the head
    EXPECT_FALSE(MappingOf(arena.At(5 * kPage)).advised);  // the tail
  }
  // A buffer holding no whole large page, and an empty one, are left alone.
  for (const std::size_t bytes : {kPage, std::size_t{0}}) {
    const Arena arena;
    LargePages().WillFillInOrder(arena.At(4096), bytes);
    EXPECT_FALSE(MappingOf(arena.At(kPage)).advised);
    EXPECT_FALSE(MappingOf(arena.At(4096)).advised);
  }
}

}  // namespace
}  // namespace vantoril
