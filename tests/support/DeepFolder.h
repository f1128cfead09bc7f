#pragma once
// Nested folders whose full path is longer than the system's path limit
// (PATH_MAX, 4096 bytes): no call that takes a whole path reaches them, so
// they are made, filled and removed one level at a time through open folders.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vantoril::testing {

class DeepFolder {
 public:
  // Folders under `base` (an existing folder) until the deepest one's path
  // is longer than `length` bytes; throws std::runtime_error when one cannot
  // be made.
  DeepFolder(const std::string& base, std::size_t length);
  // Deepest first: each level's contents, then the level itself; `base`
  // keeps whatever else it holds.
  ~DeepFolder();
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  // The deepest folder, open.
  int fd() const { return levels_.back(); }
  // The length of its full path, in bytes.
  std::size_t length() const { return length_; }

  // Copies the file `source` into the deepest folder as `name`.
  void CopyInto(const std::string& source, const std::string& name, mode_t mode) const;

  // The names in the deepest folder (without "." and "..").
  std::vector<std::string> Names() const;

 private:
  std::vector<int> levels_;
  std::size_t length_;
};

}  // namespace vantoril::testing
