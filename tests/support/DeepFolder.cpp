/*
 * Builds a chain of equally named folders under a base and keeps an open descriptor for every
 * level, because a path this long cannot be passed to a call. Each step names only one component
 * relative to the level above. The last descriptor serves copying and listing, and the destructor
 * walks the descriptors backwards, since a folder must be empty before it can be removed.
 */
#include "tests/support/DeepFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace vantoril::testing {

namespace {

// The name of every level.
const std::string kLevel(120, 'd');

int Open(int at, const std::string& name) {
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + name);
  return fd;
}

// The names in the open folder `folder`, "." and ".." included.
std::vector<std::string> AllNames(int folder) {
  std::vector<std::string> names;
  // Opened afresh because closedir also closes the descriptor given to fdopendir, and the caller's
  // `folder` must stay open.
  const int list_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* list = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
  if (list == nullptr) return names;
  while (const dirent* e = ::readdir(list)) names.emplace_back(e->d_name);
  ::closedir(list);
  return names;
}

// Removes whatever the folder holds, except the next level (removed on its
// own turn).
void Empty(int folder) {
  // The names are collected before the first removal, so the folder does not change while readdir
  // walks it.
  for (const std::string& n : AllNames(folder)) {
    if (n != "." && n != ".." && n != kLevel) ::unlinkat(folder, n.c_str(), 0);
  }
}

}  // namespace

DeepFolder::DeepFolder(const std::string& base, std::size_t length) : length_(base.size()) {
  levels_.push_back(Open(AT_FDCWD, base));
  // Each level adds 121 bytes, a slash and 120 letters: a base of 6 bytes with a `length` of 4096
  // gets 34 levels and ends at 4120.
  while (length_ <= length) {
    if (::mkdirat(levels_.back(), kLevel.c_str(), 0755) != 0) throw std::runtime_error("mkdirat failed");
    levels_.push_back(Open(levels_.back(), kLevel));
    length_ += 1 + kLevel.size();
  }
}

DeepFolder::~DeepFolder() {
  // Level 0 is `base` itself, so it is only closed, neither emptied nor removed.
  for (std::size_t i = levels_.size(); i-- > 0;) {
    if (i > 0) {
      Empty(levels_[i]);
      ::unlinkat(levels_[i - 1], kLevel.c_str(), AT_REMOVEDIR);
    }
    ::close(levels_[i]);
  }
}

void DeepFolder::CopyInto(const std::string& source, const std::string& name, mode_t mode) const {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::openat(fd(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  bool ok = in >= 0 && out >= 0;
  char buffer[1 << 16];
  // A write that takes fewer bytes than were read counts as a failure.
  for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) > 0;) ok = ::write(out, buffer, n) == n;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  if (!ok) throw std::runtime_error("cannot copy " + source);
}

std::vector<std::string> DeepFolder::Names() const {
  std::vector<std::string> names;
  for (const std::string& n : AllNames(fd()))
    if (n != "." && n != "..") names.push_back(n);
  return names;
}

}  // namespace vantoril::testing
