// The settings file's reading and writing: where a write lands, its lock,
// and the way it takes (a new file, a replacement or a rewrite in place).
#include "platform/file/replace/FileReplacement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/file/FileIo.h"
#include "platform/file/links/LinkRules.h"
#include "platform/file/lock/FileLock.h"
#include "platform/file/replace/TemporaryFiles.h"

namespace vantoril::file {

namespace {

using Placed = TemporaryFile::Placed;
using Reason = WriteFailure::Reason;

// How long a read waits for a writer's lock before it reads all the same: a
// rewrite in place takes a few milliseconds.
constexpr std::chrono::milliseconds kReadLockWait{50};

// A write's failure, on its way from where it happens to WriteFile.
struct Failed {
  WriteFailure failure;
};

[[noreturn]] void Fail(Reason reason) { throw Failed{{reason}}; }

// Fails with the system's error of the call that just failed; a full disk,
// a read-only file system and the like keep their own reasons.
[[noreturn]] void FailWithError(int error = errno) { throw Failed{{Reason::kSystem, error}}; }

// Whether the user may remove the file `file` from the open folder `folder`:
// he may write the folder and, in a sticky one, owns the folder or the file.
bool Removable(int folder, const struct stat& file) {
  struct stat holder {};
  if (::fstat(folder, &holder) != 0) return false;
  if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
  const uid_t user = ::geteuid();
  return (holder.st_mode & S_ISVTX) == 0 || user == 0 || holder.st_uid == user || file.st_uid == user;
}

// Fails for a file that this user may not write: another user's names its
// owner, the user's own is read-only.
[[noreturn]] void FailForbidden(int folder, const struct stat& file) {
  if (file.st_uid == ::geteuid()) Fail(Reason::kReadOnly);
  WriteFailure failure{Reason::kOwnerForbidsWrite};
  failure.owner = file.st_uid;
  failure.removable = Removable(folder, file);
  throw Failed{failure};
}

// The old content of the open file `fd`, whose status is `st`.
std::string ReadOld(int fd, const struct stat& st) {
  std::string old_bytes;
  const ReadResult read = ReadAll(fd, st, kMaxFileSize, old_bytes);
  if (read == ReadResult::kTooLarge) Fail(Reason::kTooLarge);
  if (read != ReadResult::kOk) FailWithError();
  return old_bytes;
}

// Whether `name` in `folder` still leads to the open file `fd`, whose
// status goes to `st`. Fails the write when the file cannot be looked at.
bool StillNamed(int folder, const std::string& name, int fd, struct stat& st) {
  struct stat named {};
  if (::fstat(fd, &st) != 0) FailWithError();
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, named);
}

// Whether the open folder `folder` is append-only (chattr +a): names can be
// added to it, but none renamed or removed.
bool AppendOnly(int folder) {
  struct statx st {};
  if (::statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, 0, &st) != 0) return false;
  return (st.stx_attributes_mask & STATX_ATTR_APPEND) != 0 && (st.stx_attributes & STATX_ATTR_APPEND) != 0;
}

// Ties a rewrite and the write's options to the steps of one write of the
// file that a path leads to. Each step either finishes the write, fails it,
// or asks for another look at the path (the file changed under the write).
class Write {
 public:
  Write(const Rewrite& rewrite, const WriteOptions& options)
      : rewrite_(rewrite), options_(options), deadline_(SteadyClock::now() + options.lock_wait) {}

  void Run(const std::string& path) {
    for (;;) {
      const std::optional<Landing> landing = Land(path);
      if (!landing) FailToLand();
      if ((landing->exists ? WriteExisting(*landing) : WriteNew(*landing)) == Outcome::kDone) return;
      // Another look, after the file changed under this write; within the
      // lock wait.
      if (SteadyClock::now() >= deadline_) Fail(Reason::kLocked);
    }
  }

 private:
  enum class Outcome { kDone, kLookAgain };

  [[noreturn]] static void FailToLand() {
    if (errno == 0) Fail(Reason::kRefusedLink);
    if (errno == ENOENT || errno == ENOTDIR) Fail(Reason::kNoFolder);
    FailWithError();
  }

  std::string NewBytes(std::string_view old_bytes, bool in_place) const {
    std::optional<std::string> bytes = rewrite_(old_bytes, in_place);
    if (!bytes) Fail(Reason::kContent);  // a content that cannot be written back unchanged
    if (bytes->size() > kMaxFileSize) Fail(Reason::kTooLarge);
    return std::move(*bytes);
  }

  bool Flushed(int fd) const { return options_.flush_to_disk ? ::fsync(fd) == 0 : true; }
  bool FolderFlushed(int folder) const { return options_.flush_to_disk ? SyncFolder(folder) : true; }

  // kNewFile. It takes the usual mode of a new file (umask and the folder's
  // default ACL applied by the system).
  // Two writers that make it at once meet at the name: only one of them
  // places it, the other writes the file that it finds there.
  Outcome WriteNew(const Landing& landing) {
    const int folder = landing.folder.get();
    const std::string bytes = NewBytes({}, false);
    if (!(AppendOnly(folder) ? MakeInPlace(folder, landing.name, bytes) : PutNew(folder, landing.name, bytes))) {
      return Outcome::kLookAgain;
    }
    if (!FolderFlushed(folder)) FailWithError();
    return Outcome::kDone;
  }

  [[noreturn]] static void FailToMake() {
    if (errno == EACCES || errno == EPERM) Fail(Reason::kFolderForbids);
    FailWithError();
  }

  bool PutNew(int folder, const std::string& name, const std::string& bytes) const {
    TemporaryFile temporary(folder, name, 0666);
    if (temporary.fd() < 0) FailToMake();
    if (!WriteAllAt(temporary.fd(), bytes, 0) || !Flushed(temporary.fd())) FailWithError();
    const Placed placed = temporary.PlaceAsNew(name);
    if (placed == Placed::kFailed) FailWithError();
    return placed == Placed::kYes;
  }

  // A new file made under its own name, where a temporary file could never
  // be removed again. False when another writer made it meanwhile.
  bool MakeInPlace(int folder, const std::string& name, const std::string& bytes) const {
    const Fd fd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      if (errno == EEXIST) return false;
      FailToMake();
    }
    (void)LockForWriting(fd.get(), deadline_);  // readers wait for the content
    if (!WriteAllAt(fd.get(), bytes, 0) || !Flushed(fd.get())) FailWithError();
    return true;
  }

  // An existing file: only a regular one, writable by this user, read and
  // written under the writers' locks.
  Outcome WriteExisting(const Landing& landing) {
    const int folder = landing.folder.get();
    const struct stat& seen = landing.st;
    if (!S_ISREG(seen.st_mode)) Fail(Reason::kNotAFile);
    if ((seen.st_mode & 0222) == 0) FailForbidden(folder, seen);
    const Fd fd(::openat(folder, landing.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == EACCES) FailForbidden(folder, seen);
      if (errno != ELOOP && errno != ENOENT) FailWithError();
      return Outcome::kLookAgain;  // replaced meanwhile
    }
    // The locks in this order, each after the one before is settled, so
    // that no writer waits for one while it holds a later one.
    if (LockForWriting(fd.get(), deadline_) == Locked::kNo) Fail(Reason::kLocked);
    const WriterMark mark(fd.get(), deadline_);
    if (mark.state() == WriterMark::State::kBusy) Fail(Reason::kLocked);
    // The locks hold only while the name still leads to the locked file: a
    // writer that finished meanwhile renamed a new file over it.
    struct stat st {};
    if (!StillNamed(folder, landing.name, fd.get(), st)) return Outcome::kLookAgain;
    std::optional<UserLock> lock;
    if (mark.state() == WriterMark::State::kNone) {
      lock.emplace(UserLock::Kind::kWriting, st, deadline_);
      if (lock->state() == UserLock::State::kBusy) Fail(Reason::kLocked);
    }
    if (!S_ISREG(st.st_mode)) Fail(Reason::kNotAFile);
    if ((st.st_mode & 0222) == 0) FailForbidden(folder, st);
    const std::string old_bytes = ReadOld(fd.get(), st);
    if (WayFor(fd.get(), folder, st) == Way::kReplace && Replace(folder, landing.name, st, old_bytes)) {
      return Outcome::kDone;
    }
    RewriteInPlace(fd.get(), old_bytes);
    return Outcome::kDone;
  }

  // kReplace, unless the new file could not be made the same as the old in
  // owner, group, mode, attributes and links, or the folder keeps every
  // name it gets.
  static Way WayFor(int fd, int folder, const struct stat& st) {
    const bool keeps_everything = st.st_nlink == 1 && (st.st_uid == ::geteuid() || ::geteuid() == 0) &&
                                  !HasOwnAttributes(fd) && !AppendOnly(folder);
    return keeps_everything ? Way::kReplace : Way::kInPlace;
  }

  // kReplace: the new content in a temporary file that takes the file's
  // owner, group and mode, renamed over the file. False when the file is to
  // be rewritten in place instead.
  bool Replace(int folder, const std::string& name, const struct stat& st, const std::string& old_bytes) const {
    const std::string bytes = NewBytes(old_bytes, false);
    TemporaryFile temporary(folder, name, 0600);
    if (temporary.fd() < 0) {
      if (errno != EACCES && errno != EPERM) FailWithError();
      return false;  // the folder takes no new file
    }
    if (!WriteAllAt(temporary.fd(), bytes, 0)) FailWithError();
    const Taken taken = TakeOwnerAndMode(temporary.fd(), st);
    if (taken == Taken::kFailed) FailWithError();
    if (taken == Taken::kRefused) return false;
    if (!Flushed(temporary.fd())) FailWithError();
    if (!temporary.PlaceOver(name)) {
      // A file mounted on its own (a container's settings) cannot be
      // replaced, only rewritten; nor can a file in a folder that keeps its
      // names without saying so beforehand (EPERM).
      if (errno != EBUSY && errno != EPERM) FailWithError();
      return false;
    }
    if (!FolderFlushed(folder)) FailWithError();
    return true;
  }

  // kInPlace. The file never gets shorter (the rewrite pads a shorter
  // content), and everything from the first changed byte to the end goes
  // out in one write, so a kill leaves that part old or new. A write that
  // cannot go out whole (a full disk, the file size limit) is not started,
  // or is undone.
  void RewriteInPlace(int fd, const std::string& old_bytes) const {
    const std::string bytes = NewBytes(old_bytes, true);
    const std::size_t first =
        std::mismatch(old_bytes.begin(), old_bytes.end(), bytes.begin(), bytes.end()).first - old_bytes.begin();
    // Past the file size limit, not even the old bytes may be written again.
    if (!WithinSizeLimit(bytes.size())) FailWithError(EFBIG);
    // Room on the disk first, so that a full disk stops the write before it
    // starts rather than half-way.
    if (bytes.size() > old_bytes.size() && !Reserve(fd, bytes.size())) FailWithError();
    if (!WriteAllAt(fd, std::string_view(bytes).substr(first), first)) {
      const int error = errno;
      // Whatever went out is put back as it was.
      if (WriteAllAt(fd, std::string_view(old_bytes).substr(first), first)) {
        (void)::ftruncate(fd, static_cast<off_t>(old_bytes.size()));
      }
      FailWithError(error);
    }
    if (bytes.size() < old_bytes.size() && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) FailWithError();
    if (!Flushed(fd)) FailWithError();
  }

  const Rewrite& rewrite_;
  const WriteOptions& options_;
  const SteadyClock::time_point deadline_;
};

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) {
  const std::optional<Landing> landing = Land(path);
  if (!landing) return std::nullopt;
  const SteadyClock::time_point deadline = SteadyClock::now() + kReadLockWait;
  const Fd fd = OpenRegularForReading(*landing, deadline);
  if (fd.get() < 0) return std::nullopt;
  // Not in the middle of another writer's write either: one that holds the
  // writers' mark, or, where the file can carry none, one of the user's
  // other copies.
  std::optional<UserLock> lock;
  if (!WaitForMark(fd.get(), deadline)) lock.emplace(UserLock::Kind::kReading, landing->st, deadline);
  std::string content;
  if (ReadAll(fd.get(), landing->st, kMaxFileSize, content) != ReadResult::kOk) return std::nullopt;
  return content;
}

std::optional<WriteFailure> WriteFile(const std::string& path, const Rewrite& rewrite, const WriteOptions& options) {
  // A write past the file size limit then fails with EFBIG, as on a full
  // disk, instead of ending the program.
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    Write(rewrite, options).Run(path);
    return std::nullopt;
  } catch (const Failed& failed) {
    return failed.failure;
  } catch (...) {
    return WriteFailure{};  // whatever else goes wrong (a lack of memory) fails the write too
  }
}

}  // namespace vantoril::file
