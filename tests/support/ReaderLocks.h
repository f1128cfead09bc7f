#pragma once
// Another user who may only read a file, holding locks on all of it: a
// child process that (when the test runs as root) becomes `reader`, opens
// the file for reading and takes an flock of the kind asked for and a shared
// open-file-description lock over the whole file, until the holder goes out
// of scope.
#include <sys/types.h>

#include <string>

namespace vantoril::testing {

class ReaderLocks {
 public:
  // `flock_operation` is LOCK_SH or LOCK_EX.
  ReaderLocks(const std::string& path, uid_t reader, int flock_operation);
  ~ReaderLocks();
  ReaderLocks(const ReaderLocks&) = delete;
  ReaderLocks& operator=(const ReaderLocks&) = delete;

  // Whether the child holds both locks.
  bool held() const { return held_; }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool held_ = false;
};

}  // namespace vantoril::testing
