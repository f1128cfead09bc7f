// The writers' locks of the settings file: the writers' mark on the file,
// the user's own lock file, the exclusive lock on the file that only a
// writable descriptor can take, and the readers' waits for them.
#include "platform/file/lock/FileLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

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

// What one try of a wait came to.
enum class Try {
  kDone,   // the wait is over, one way or another
  kAgain,  // to be tried again at once (a signal came, the way cleared meanwhile)
  kLater,  // to be tried again after a nap
};

// Tries `attempt` until it is done: again at once after kAgain, after a nap
// (Pause) after kLater. False when the deadline came first.
template <typename Attempt>
bool TryUntil(SteadyClock::time_point deadline, Attempt attempt) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    const Try result = attempt();
    if (result == Try::kDone) return true;
    if (result == Try::kLater && !Pause(pause, deadline)) return false;
  }
}

// `path` opened as a folder when it is the user's own and gives none of the
// permissions `others` to anyone else (not a link). -1 otherwise.
Fd OwnFolder(const std::string& path, mode_t others) {
  Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0) return Fd();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & others) != 0) return Fd();
  return folder;
}

struct LockPlace {
  Fd folder;
  const char* name = "vantoril-writers.lock";
};

// Where the user's lock file is: the session's runtime folder, else the
// user's runtime folder, else the user's home folder when nobody else may
// write it (a hidden file there), else a folder of his own in /tmp, made
// when missing (`make`). A folder that someone else can write or took first
// is not used: in /tmp anyone may take the name before the user.
LockPlace LockFolder(bool make) {
  constexpr mode_t kNoAccess = 077, kNoWrite = 022;
  const std::string uid = std::to_string(::geteuid());
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    if (Fd folder = OwnFolder(runtime, kNoAccess); folder.get() >= 0) return {std::move(folder)};
  }
  if (Fd folder = OwnFolder("/run/user/" + uid, kNoAccess); folder.get() >= 0) return {std::move(folder)};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    if (Fd folder = OwnFolder(home, kNoWrite); folder.get() >= 0) {
      return {std::move(folder), ".vantoril-writers.lock"};
    }
  }
  const std::string own = "/tmp/vantoril-" + uid;
  if (make) (void)::mkdir(own.c_str(), 0700);
  return {OwnFolder(own, kNoAccess)};
}

// The user's lock file, opened for writing in its folder; made only for a
// writer: before any write, a reader has no one to wait for.
Fd LockFile(UserLock::Kind kind) {
  const bool writer = kind == UserLock::Kind::kWriting;
  const LockPlace place = LockFolder(writer);
  if (place.folder.get() < 0) return Fd();
  const int make = writer ? O_CREAT : 0;
  Fd file(::openat(place.folder.get(), place.name, O_RDWR | make | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return Fd();
  }
  return file;
}

// A writers' mark: "<boot id> <process id> <seconds since the boot>" of the
// writer that made it.
constexpr std::size_t kMarkSize = 96;

// How long a mark may stand before it counts as left behind whatever its
// process: far longer than any write (a process of that number may have
// taken the number of a writer killed long ago).
constexpr std::int64_t kMarkLife = 600;

std::int64_t SecondsSinceBoot() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return now.tv_sec;
}

const std::string& BootId() {
  static const std::string id = [] {
    char text[64] = {};
    const Fd fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
    const ssize_t got = fd.get() >= 0 ? ::read(fd.get(), text, sizeof text - 1) : -1;
    std::string read(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    read.erase(std::remove_if(read.begin(), read.end(), [](char c) { return c == '\n' || c == ' '; }), read.end());
    return read.empty() ? std::string("-") : read;
  }();
  return id;
}

std::string OwnMark() {
  char mark[kMarkSize];
  const int length = std::snprintf(mark, sizeof mark, "%s %ld %" PRId64, BootId().c_str(),
                                   static_cast<long>(::getpid()), SecondsSinceBoot());
  return std::string(mark, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof mark) - 1)));
}

// Whether the writer that made `mark` is gone: another boot, no such
// process, a mark older than any write, or no mark of this program's.
bool LeftBehind(std::string_view mark) {
  char boot[kMarkSize] = {};
  long pid = 0;
  std::int64_t since = 0;
  const std::string text(mark);
  if (std::sscanf(text.c_str(), "%95s %ld %" SCNd64, boot, &pid, &since) != 3 || pid <= 0) return true;
  const std::int64_t now = SecondsSinceBoot();
  if (boot != BootId() || since > now || now - since > kMarkLife) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  // A writer that was killed but that its parent has not reaped yet is gone
  // all the same: its state, after the name in parentheses, is Z.
  const Fd stat(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  char line[512];
  const ssize_t got = stat.get() >= 0 ? ::read(stat.get(), line, sizeof line) : -1;
  if (got <= 0) return false;
  const std::string_view fields(line, static_cast<std::size_t>(got));
  const std::size_t name_end = fields.rfind(')');
  return name_end != std::string_view::npos && fields.substr(name_end).starts_with(") Z");
}

// The mark on `fd` as it stands: kNone when there is none (or the file can
// carry none), kBusy when a live writer's is there, kHeld when one is there
// that its writer left behind. `supported` tells whether the file can carry one.
WriterMark::State MarkOn(int fd, bool& supported) {
  char mark[kMarkSize];
  supported = true;
  const ssize_t got = ::fgetxattr(fd, kWriterMarkName, mark, sizeof mark);
  if (got < 0) {
    supported = errno != ENOTSUP;
    if (errno == ERANGE) return WriterMark::State::kHeld;  // no mark of this program's
    return WriterMark::State::kNone;
  }
  return LeftBehind(std::string_view(mark, static_cast<std::size_t>(got))) ? WriterMark::State::kHeld
                                                                           : WriterMark::State::kBusy;
}

}  // namespace

UserLock::UserLock(Kind kind, const struct stat& file, SteadyClock::time_point deadline) : fd_(LockFile(kind)) {
  if (fd_.get() < 0) return;
  // One byte of the lock file stands for the file: its place comes from the
  // file's device and inode, so that only the writes of one file take turns.
  const std::uint64_t identity = (static_cast<std::uint64_t>(file.st_dev) * 0x9E3779B97F4A7C15u) ^
                                 (static_cast<std::uint64_t>(file.st_ino) * 0xC2B2AE3D27D4EB4Fu);
  const bool in_time = TryUntil(deadline, [&] {
    struct flock lock = WholeFile(kind == Kind::kWriting ? F_WRLCK : F_RDLCK);
    lock.l_start = static_cast<off_t>(identity >> 2);  // within what an offset holds
    lock.l_len = 1;
    if (::fcntl(fd_.get(), F_OFD_SETLK, &lock) == 0) {
      state_ = State::kHeld;
      return Try::kDone;
    }
    if (errno == EINTR) return Try::kAgain;
    if (errno != EAGAIN && errno != EACCES) {
      fd_.Reset();  // a file system without such locks
      return Try::kDone;
    }
    return Try::kLater;
  });
  if (!in_time) state_ = State::kBusy;
}

Locked LockForWriting(int fd, SteadyClock::time_point deadline) {
  Locked locked = Locked::kYes;
  const bool in_time = TryUntil(deadline, [&] {
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return Try::kDone;
    if (errno == EINTR) return Try::kAgain;
    // A file system without such locks: nothing to take turns through.
    if (errno != EAGAIN && errno != EACCES) return Try::kDone;
    const int holder = Blocking(fd, F_WRLCK);
    if (holder == F_UNLCK) return Try::kAgain;  // released meanwhile
    // A shared lock can be taken through a descriptor open for reading
    // only: its holder is no writer of this file, and waits for no one.
    if (holder == F_RDLCK) {
      locked = Locked::kReadersOnly;
      return Try::kDone;
    }
    return Try::kLater;
  });
  return in_time ? locked : Locked::kNo;
}

void WaitForWriters(int fd, SteadyClock::time_point deadline) {
  // A shared lock is blocked by a writer's lock only.
  (void)TryUntil(deadline, [&] { return Blocking(fd, F_RDLCK) == F_WRLCK ? Try::kLater : Try::kDone; });
}

WriterMark::WriterMark(int fd, SteadyClock::time_point deadline) : fd_(fd) {
  const std::string mine = OwnMark();
  const bool in_time = TryUntil(deadline, [&] {
    if (::fsetxattr(fd_, kWriterMarkName, mine.data(), mine.size(), XATTR_CREATE) == 0) {
      state_ = State::kHeld;
      return Try::kDone;
    }
    if (errno == EINTR) return Try::kAgain;
    // No such attributes here, or none more (a full attribute block): the
    // user's lock serves instead.
    if (errno != EEXIST) return Try::kDone;
    bool supported = true;
    const State there = MarkOn(fd_, supported);
    // Left behind by a writer that is gone: taken away.
    if (there == State::kHeld) (void)::fremovexattr(fd_, kWriterMarkName);
    // A mark gone meanwhile is tried for again at once, within the wait.
    return there != State::kBusy && SteadyClock::now() < deadline ? Try::kAgain : Try::kLater;
  });
  if (!in_time) state_ = State::kBusy;
}

WriterMark::~WriterMark() {
  if (state_ == State::kHeld) (void)::fremovexattr(fd_, kWriterMarkName);
}

bool WaitForMark(int fd, SteadyClock::time_point deadline) {
  bool supported = true;
  (void)TryUntil(deadline,
                 [&] { return MarkOn(fd, supported) == WriterMark::State::kBusy ? Try::kLater : Try::kDone; });
  return supported;
}

}  // namespace vantoril::file
