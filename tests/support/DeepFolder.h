#pragma once
// Nested folders whose full path is longer than the system's path limit
// (PATH_MAX, 4096 bytes): no call that takes a whole path reaches them, so
// they are made, filled and removed one level at a time through open folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vantoril::testing {

class DeepFolder {
 public:
  // Folders under `base` (an existing folder) until the deepest one's path
  // is longer than `length` bytes.
  DeepFolder(const std::string& base, std::size_t length) : length_(base.size()) {
    levels_.push_back(Open(AT_FDCWD, base));
    const std::string name(120, 'd');
    while (length_ <= length) {
      if (::mkdirat(levels_.back(), name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat failed");
      levels_.push_back(Open(levels_.back(), name));
      length_ += 1 + name.size();
    }
  }
  ~DeepFolder() {
    // Deepest first: each level's contents, then the level itself; `base`
    // keeps whatever else it holds.
    for (std::size_t i = levels_.size(); i-- > 0;) {
      if (i > 0) {
        Empty(levels_[i]);
        ::unlinkat(levels_[i - 1], std::string(120, 'd').c_str(), AT_REMOVEDIR);
      }
      ::close(levels_[i]);
    }
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  // The deepest folder, open.
  int fd() const { return levels_.back(); }
  // The length of its full path, in bytes.
  std::size_t length() const { return length_; }

  // Copies the file `source` into the deepest folder as `name`.
  void CopyInto(const std::string& source, const std::string& name, mode_t mode) const {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::openat(fd(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = in >= 0 && out >= 0;
    char buffer[1 << 16];
    for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) > 0;) ok = ::write(out, buffer, n) == n;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (!ok) throw std::runtime_error("cannot copy " + source);
  }

  // The names in the deepest folder (without "." and "..").
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    const int list_fd = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
    if (list == nullptr) return names;
    while (const dirent* e = ::readdir(list)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(list);
    return names;
  }

 private:
  static int Open(int at, const std::string& name) {
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + name);
    return fd;
  }
  // Removes whatever the folder holds, except the next level (removed on
  // its own turn).
  static void Empty(int folder) {
    const int list_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
    if (list == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(list)) names.emplace_back(e->d_name);
    ::closedir(list);
    for (const std::string& n : names) {
      if (n != "." && n != ".." && n != std::string(120, 'd')) ::unlinkat(folder, n.c_str(), 0);
    }
  }

  std::vector<int> levels_;
  std::size_t length_;
};

}  // namespace vantoril::testing
