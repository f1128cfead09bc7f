// Plain file work on open descriptors: reading, writing, flushing, links.
#include "platform/file/FileIo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace vantoril::file {

// Takes over fd after closing the descriptor held so far. A negative value means none is held, so
// Reset(-1) only closes.
void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Inode numbers are unique only within one device, so both must match.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

ReadResult ReadAll(int fd, const struct stat& st, std::size_t limit, std::string& content) {
  content.clear();
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return ReadResult::kTooLarge;
  // The extra byte lets an unchanged file end without growing the buffer: for 100 bytes, the first
  // read fills 100 of 101 and the next returns 0.
  content.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == content.size()) {
      if (content.size() > limit) return ReadResult::kTooLarge;
      // Growth stops at limit + 1 bytes. Filling that many proves the file exceeds the limit, even
      // if it grew after st was taken.
      content.resize(std::min(content.size() * 2, limit + 1));
    }
    const ssize_t got = ::pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadResult::kFailed;
    }
    done += static_cast<std::size_t>(got);
  }
  content.resize(done);
  return ReadResult::kOk;
}

bool WriteAllAt(int fd, std::string_view data, std::size_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    // A write may take fewer bytes than asked, so each round continues at offset + done.
    const ssize_t put = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool Reserve(int fd, std::size_t size) {
  // Sets blocks aside without changing the file's visible size. A file system that cannot do this
  // counts as success, so false means a real failure such as a full disk.
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 || errno == EOPNOTSUPP ||
         errno == ENOSYS;
}

bool SyncFolder(int folder) {
  Fd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder may allow changes inside it yet not be readable; it cannot be opened for syncing
  // then, and that is accepted.
  if (dir.get() < 0) return errno == EACCES;
  return ::fsync(dir.get()) == 0 || errno == EINVAL;
}

std::optional<std::string> ReadLink(int folder, const char* path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t got = ::readlinkat(folder, path, buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    // readlinkat cuts a long target without an error, so only a result shorter than the buffer is
    // known to be whole.
    if (static_cast<std::size_t>(got) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(got));
    }
    buffer.resize(buffer.size() * 2);  // may have been cut: read again with more room
  }
}

Taken TakeOwnerAndMode(int fd, const struct stat& st) {
  const mode_t mode = st.st_mode & 07777;
  struct stat made {};
  if (::fstat(fd, &made) != 0) return Taken::kFailed;
  const bool chown = (made.st_uid != st.st_uid || made.st_gid != st.st_gid);
  if (chown && ::fchown(fd, st.st_uid, st.st_gid) != 0) return Taken::kRefused;
  // (chown drops the set-id bits, so the mode comes after it.)
  if (::fchmod(fd, mode) != 0) return Taken::kFailed;
  // A successful fchmod settles the plain case. After a change of owner, or with set-id or sticky
  // bits, the result is read back, because the system may drop such bits without reporting an
  // error.
  if (!chown && (mode & 07000) == 0) return Taken::kYes;
  const bool kept =
      ::fstat(fd, &made) == 0 && made.st_uid == st.st_uid && made.st_gid == st.st_gid && (made.st_mode & 07777) == mode;
  return kept ? Taken::kYes : Taken::kRefused;
}

bool HasOwnAttributes(int fd) {
  // Most files have no attributes, or a few short names: one call then.
  std::vector<char> names(256);
  ssize_t got = ::flistxattr(fd, names.data(), names.size());
  if (got < 0 && errno == ERANGE) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return true;
    // The spare byte also keeps the buffer from being empty, which would make the next call a mere
    // size query.
    names.resize(static_cast<std::size_t>(size) + 1);
    got = ::flistxattr(fd, names.data(), names.size());
    if (got < 0) return true;  // they changed meanwhile: keep whatever is there
  }
  if (got <= 0) return false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(got);) {
    // The list holds names one after another, each ended by a zero byte: the view stops there and
    // the step below skips it.
    const std::string_view name(names.data() + i);
    if (name.substr(0, 9) != "security." && name != kWriterMarkName) return true;
    i += name.size() + 1;
  }
  return false;
}

// Tells beforehand whether a file of this size fits the process's limit, since writing past it
// raises SIGXFSZ, which by default ends the program. A limit that cannot be read counts as none.
bool WithinSizeLimit(std::size_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return size <= limit.rlim_cur;
}

}  // namespace vantoril::file
