#pragma once
// Plain file work on open descriptors, shared by the reading and the
// replacing of the settings file and by the link rules: the descriptor that
// closes itself, the same-file test, reading with a size limit, writing at
// an offset, flushing a folder, the link target, and the facts a
// replacement must keep (extended attributes, the file size limit). The
// writers' lock is in lock/FileLock.h. Reading and writing go on
// after a signal (EINTR); a failed call leaves errno as the system set it.
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantoril::file {

// An open file descriptor, closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_;
};

// Whether the two statuses are those of one file (device and inode).
bool SameFile(const struct stat& a, const struct stat& b);

enum class ReadResult { kOk, kTooLarge, kFailed };

// The whole content of the open regular file `fd`, read from its start into
// `content`; `st` is the file's status. At most `limit` bytes: a larger
// file, or one that grows past `limit` while it is read, is kTooLarge.
ReadResult ReadAll(int fd, const struct stat& st, std::size_t limit, std::string& content);

// Writes all of `data` at `offset`. False when a write fails.
bool WriteAllAt(int fd, std::string_view data, std::size_t offset);

// Takes room on the disk for `size` bytes of the file, without changing
// its size. False when the disk has no such room; true also where the file
// system cannot reserve room.
bool Reserve(int fd, std::size_t size);

// Flushes the list of names of the open folder `folder`. A folder the user
// may not open for reading cannot be flushed by him, which is no failure.
bool SyncFolder(int folder);

// The target of the symbolic link `path` (relative to the open folder
// `folder`; with an empty `path`, `folder` is the link itself, opened with
// O_PATH | O_NOFOLLOW), however long. Nothing when it cannot be read.
std::optional<std::string> ReadLink(int folder, const char* path);

enum class Taken { kYes, kRefused, kFailed };

// Gives the open file `fd` the owner, group and mode of the file `st`.
// kRefused when the system does not let it, openly or silently (a change of
// owner that only root may make, set-id bits dropped); kFailed when the
// file cannot be looked at or its mode cannot be set.
Taken TakeOwnerAndMode(int fd, const struct stat& st);

// The extended attribute that a writer puts on the settings file while it
// writes it (the writers' mark, FileLock.h).
inline constexpr char kWriterMarkName[] = "user.vantoril.writer";

// Whether the open file has extended attributes that a new file would not
// carry (ACLs, user attributes). The security labels the system sets on
// every new file, and the writers' mark, do not count.
bool HasOwnAttributes(int fd);

// Whether a file of `size` bytes may be written under the process's file
// size limit (ulimit -f).
bool WithinSizeLimit(std::size_t size);

}  // namespace vantoril::file
