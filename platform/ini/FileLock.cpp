// The writers' lock on the settings file: an exclusive lock that only a
// writable descriptor can take, and the readers' wait for it.
#include "platform/ini/FileLock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace vantoril::ini {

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

}  // namespace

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

}  // namespace vantoril::ini
