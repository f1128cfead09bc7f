// The settings file's reading and writing: where a write lands, its lock,
// and the way it takes (a new file, a replacement or a rewrite in place).
#include "platform/ini/FileReplacement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ini/FileIo.h"
#include "platform/ini/FileLock.h"
#include "platform/ini/SettingsLink.h"
#include "platform/ini/TemporaryFiles.h"

namespace vantoril::ini {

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

[[noreturn]] void Fail(Reason reason = Reason::kFailed, uid_t owner = 0) { throw Failed{{reason, owner}}; }

// Fails for a file of `owner`'s that this user may not write or read; a
// plain failure when the file is the user's own.
[[noreturn]] void FailForeign(uid_t owner, Reason reason) {
  if (owner == ::geteuid()) Fail();
  Fail(reason, owner);
}

// The old content of the open file `fd`, whose status is `st`.
std::string ReadOld(int fd, const struct stat& st) {
  std::string old_bytes;
  const ReadResult read = ReadAll(fd, st, kMaxFileSize, old_bytes);
  if (read == ReadResult::kTooLarge) Fail(Reason::kTooLarge);
  if (read != ReadResult::kOk) Fail();
  return old_bytes;
}

// Whether `name` in `folder` still leads to the open file `fd`, whose
// status goes to `st`. Fails the write when the file cannot be looked at.
bool StillNamed(int folder, const std::string& name, int fd, struct stat& st) {
  struct stat named {};
  if (::fstat(fd, &st) != 0) Fail();
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, named);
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
      if (!landing) Fail();
      if ((landing->exists ? WriteExisting(*landing) : WriteNew(*landing)) == Outcome::kDone) return;
      // Another look, after the file changed under this write; within the
      // lock wait.
      if (SteadyClock::now() >= deadline_) Fail();
    }
  }

 private:
  enum class Outcome { kDone, kLookAgain };

  std::string NewBytes(std::string_view old_bytes, bool in_place) const {
    std::optional<std::string> bytes = rewrite_(old_bytes, in_place);
    if (!bytes) Fail();  // a content that cannot be written back unchanged
    if (bytes->size() > kMaxFileSize) Fail(Reason::kTooLarge);
    return std::move(*bytes);
  }

  bool Flushed(int fd) const { return options_.flush_to_disk ? ::fsync(fd) == 0 : true; }
  bool FolderFlushed(int folder) const { return options_.flush_to_disk ? SyncFolder(folder) : true; }

  // kNewFile. It takes the usual mode of a new file (umask and the folder's
  // default ACL applied by the system).
  Outcome WriteNew(const Landing& landing) {
    const int folder = landing.folder.get();
    if (!PutNew(folder, landing.name, NewBytes({}, false))) return Outcome::kLookAgain;
    if (!FolderFlushed(folder)) Fail();
    return Outcome::kDone;
  }

  bool PutNew(int folder, const std::string& name, const std::string& bytes) const {
    TemporaryFile temporary(folder, name, 0666);
    if (temporary.fd() < 0) Fail();
    if (!WriteAllAt(temporary.fd(), bytes, 0) || !Flushed(temporary.fd())) Fail();
    const Placed placed = temporary.PlaceAsNew(name);
    if (placed == Placed::kFailed) Fail();
    return placed == Placed::kYes;
  }

  // An existing file: only a regular one, writable by this user, read and
  // written under its lock.
  Outcome WriteExisting(const Landing& landing) {
    const int folder = landing.folder.get();
    const struct stat& seen = landing.st;
    if (!S_ISREG(seen.st_mode)) Fail();
    if ((seen.st_mode & 0222) == 0) FailForeign(seen.st_uid, Reason::kOwnerForbidsWrite);
    const Fd fd(::openat(folder, landing.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
      if ((errno == EACCES || errno == EPERM) && seen.st_uid != ::geteuid()) return WriteForeign(landing);
      if (errno != ELOOP && errno != ENOENT) Fail();
      return Outcome::kLookAgain;  // replaced meanwhile
    }
    if (LockForWriting(fd.get(), deadline_) == Locked::kNo) Fail();
    // The lock holds only while the name still leads to the locked file: a
    // writer that finished meanwhile renamed a new file over it.
    struct stat st {};
    if (!StillNamed(folder, landing.name, fd.get(), st)) return Outcome::kLookAgain;
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) Fail();
    const std::string old_bytes = ReadOld(fd.get(), st);
    if (WayFor(fd.get(), st) == Way::kReplace && Replace(folder, landing.name, st, old_bytes, Ownership::kKept)) {
      return Outcome::kDone;
    }
    RewriteInPlace(fd.get(), old_bytes);
    return Outcome::kDone;
  }

  // kReplace, unless the new file could not be made the same as the old in
  // owner, group, mode, attributes and links.
  static Way WayFor(int fd, const struct stat& st) {
    const bool keeps_everything =
        st.st_nlink == 1 && (st.st_uid == ::geteuid() || ::geteuid() == 0) && !HasOwnAttributes(fd);
    return keeps_everything ? Way::kReplace : Way::kInPlace;
  }

  // A file that someone else left, writable by its owner but not by this
  // user. In the user's own folder it is replaced by a file of the user's,
  // with its content and permissions, as the folder's owner may; elsewhere,
  // or when it cannot be read, it is left alone and the failure says why.
  Outcome WriteForeign(const Landing& landing) {
    const int folder = landing.folder.get();
    struct stat holder {};
    if (::fstat(folder, &holder) != 0) Fail();
    if (holder.st_uid != ::geteuid()) FailForeign(landing.st.st_uid, Reason::kOwnerForbidsWrite);
    errno = 0;
    const Fd fd = OpenRegularForReading(landing, deadline_);
    if (fd.get() < 0) {
      if (errno == EACCES) FailForeign(landing.st.st_uid, Reason::kOwnerForbidsRead);
      return Outcome::kLookAgain;  // replaced meanwhile
    }
    struct stat st {};
    if (!StillNamed(folder, landing.name, fd.get(), st)) return Outcome::kLookAgain;
    if (Replace(folder, landing.name, st, ReadOld(fd.get(), st), Ownership::kUser)) return Outcome::kDone;
    FailForeign(st.st_uid, Reason::kOwnerForbidsWrite);
  }

  // kReplace: the new content in a temporary file that takes the file's
  // owner, group and mode, renamed over the file. False when the file is to
  // be rewritten in place instead.
  bool Replace(int folder, const std::string& name, const struct stat& st, const std::string& old_bytes,
               Ownership ownership) const {
    const std::string bytes = NewBytes(old_bytes, false);
    TemporaryFile temporary(folder, name, 0600);
    if (temporary.fd() < 0) {
      if (errno != EACCES && errno != EPERM) Fail();
      return false;  // the folder takes no new file
    }
    if (!WriteAllAt(temporary.fd(), bytes, 0)) Fail();
    const Taken taken = TakeOwnerAndMode(temporary.fd(), st, ownership);
    if (taken == Taken::kFailed) Fail();
    if (taken == Taken::kRefused) return false;
    if (!Flushed(temporary.fd())) Fail();
    if (!temporary.PlaceOver(name)) {
      // A file mounted on its own (a container's settings) cannot be
      // replaced, only rewritten.
      if (errno != EBUSY) Fail();
      return false;
    }
    if (!FolderFlushed(folder)) Fail();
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
    if (!WithinSizeLimit(bytes.size())) Fail();
    // Room on the disk first, so that a full disk stops the write before it
    // starts rather than half-way.
    if (bytes.size() > old_bytes.size() && !Reserve(fd, bytes.size())) Fail();
    if (!WriteAllAt(fd, std::string_view(bytes).substr(first), first)) {
      // Whatever went out is put back as it was.
      if (WriteAllAt(fd, std::string_view(old_bytes).substr(first), first)) {
        (void)::ftruncate(fd, static_cast<off_t>(old_bytes.size()));
      }
      Fail();
    }
    if (bytes.size() < old_bytes.size() && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) Fail();
    if (!Flushed(fd)) Fail();
  }

  const Rewrite& rewrite_;
  const WriteOptions& options_;
  const SteadyClock::time_point deadline_;
};

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) {
  const std::optional<Landing> landing = Land(path);
  if (!landing) return std::nullopt;
  const Fd fd = OpenRegularForReading(*landing, SteadyClock::now() + kReadLockWait);
  if (fd.get() < 0) return std::nullopt;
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

}  // namespace vantoril::ini
