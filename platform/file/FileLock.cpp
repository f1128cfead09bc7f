// The writers' locks of the settings file: the user's own lock file, the
// exclusive lock on the file that only a writable descriptor can take, and
// the readers' wait for it.
#include "platform/file/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace vantoril::file {

namespace {

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  return lock;
}

// The kind of lock that stands in the way of a lock of `type` on `fd`:
// F_UNLCK when none does (any more), -1 when it cannot be told.
int Blocking(int fd, short type) {
  struct flock probe = WholeFile(type);
  while (::fcntl(fd, F_OFD_GETLK, &probe) != 0) {
    if (errno != EINTR) return -1;
  }
  return probe.l_type;
}

// Sleeps a little, longer each time, never past `deadline`. False when the
// deadline has come.
bool Pause(std::chrono::milliseconds& pause, SteadyClock::time_point deadline) {
  const SteadyClock::time_point now = SteadyClock::now();
  if (now >= deadline) return false;
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
  const auto nap = std::min<std::chrono::nanoseconds>(pause, left);
  const timespec wait{static_cast<time_t>(nap.count() / 1'000'000'000), static_cast<long>(nap.count() % 1'000'000'000)};
  ::nanosleep(&wait, nullptr);
  pause = std::min(pause * 2, std::chrono::milliseconds{16});
  return true;
}

// `path` opened as a folder when it is one that only the user may open:
// his own, with no permission for anyone else. -1 otherwise.
Fd OwnFolder(const std::string& path) {
  Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0) return Fd();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return Fd();
  return folder;
}

// The folder that holds the user's lock: the session's runtime folder, else
// the user's runtime folder, else a folder of his own in /tmp, made when
// missing (`make`). A name that someone else took there is not used.
Fd LockFolder(bool make) {
  const std::string uid = std::to_string(::geteuid());
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    if (Fd folder = OwnFolder(runtime); folder.get() >= 0) return folder;
  }
  if (Fd folder = OwnFolder("/run/user/" + uid); folder.get() >= 0) return folder;
  const std::string own = "/tmp/vantoril-" + uid;
  if (make) (void)::mkdir(own.c_str(), 0700);
  return OwnFolder(own);
}

// The user's lock file, opened for writing in its folder; made (with its
// folder) only for a writer: before any write, a reader has no one to wait
// for.
Fd LockFile(UserLock::Kind kind) {
  const bool writer = kind == UserLock::Kind::kWriting;
  const Fd folder = LockFolder(writer);
  if (folder.get() < 0) return Fd();
  const int make = writer ? O_CREAT : 0;
  Fd file(::openat(folder.get(), "vantoril-writers.lock", O_RDWR | make | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return Fd();
  }
  return file;
}

}  // namespace

UserLock::UserLock(Kind kind, const struct stat& file, SteadyClock::time_point deadline) : fd_(LockFile(kind)) {
  if (fd_.get() < 0) return;
  // One byte of the lock file stands for the file: its place comes from the
  // file's device and inode, so that only the writes of one file take turns.
  const std::uint64_t identity = (static_cast<std::uint64_t>(file.st_dev) * 0x9E3779B97F4A7C15u) ^
                                 (static_cast<std::uint64_t>(file.st_ino) * 0xC2B2AE3D27D4EB4Fu);
  std::chrono::milliseconds pause{1};
  for (;;) {
    struct flock lock = WholeFile(kind == Kind::kWriting ? F_WRLCK : F_RDLCK);
    lock.l_start = static_cast<off_t>(identity >> 2);  // within what an offset holds
    lock.l_len = 1;
    if (::fcntl(fd_.get(), F_OFD_SETLK, &lock) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) {
      fd_.Reset();  // a file system without such locks
      return;
    }
    if (!Pause(pause, deadline)) {
      state_ = State::kBusy;
      return;
    }
  }
  state_ = State::kHeld;
}

Locked LockForWriting(int fd, SteadyClock::time_point deadline) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return Locked::kYes;
    if (errno == EINTR) continue;
    // A file system without such locks: nothing to take turns through.
    if (errno != EAGAIN && errno != EACCES) return Locked::kYes;
    const int holder = Blocking(fd, F_WRLCK);
    if (holder == F_UNLCK) continue;  // released meanwhile
    // A shared lock can be taken through a descriptor open for reading
    // only: its holder is no writer of this file, and waits for no one.
    if (holder == F_RDLCK) return Locked::kReadersOnly;
    if (!Pause(pause, deadline)) return Locked::kNo;
  }
}

void WaitForWriters(int fd, SteadyClock::time_point deadline) {
  std::chrono::milliseconds pause{1};
  // A shared lock is blocked by a writer's lock only.
  while (Blocking(fd, F_RDLCK) == F_WRLCK && Pause(pause, deadline)) {
  }
}

}  // namespace vantoril::file
