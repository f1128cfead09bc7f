// The settings file on disk: where a read or a write lands, the lock, the
// temporary file and its rename, the rewrite in place, and the sweep of the
// temporary files that killed writes left behind.
#include "platform/ini/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/ini/FileLock.h"
#include "platform/ini/SettingsLink.h"
#include "settings/Profile.h"

namespace vantoril::file_replacement {

namespace {

using settings_link::Fd;
using settings_link::Landing;
using SteadyClock = file_lock::SteadyClock;

// How long a read waits for a writer's lock before it reads all the same: a
// rewrite in place takes a few milliseconds.
constexpr std::chrono::milliseconds kReadLockWait{50};

enum class ReadResult { kOk, kTooLarge, kFailed };

// The whole content of the open regular file `fd`, read from its start; at
// most kMaxFileSize bytes (a file that grows while it is read counts
// as too large when it passes that size). `st` is the file's status.
ReadResult ReadAll(int fd, const struct stat& st, std::string& content) {
  content.clear();
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
    return ReadResult::kTooLarge;
  }
  content.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == content.size()) {
      if (content.size() > kMaxFileSize) return ReadResult::kTooLarge;
      content.resize(std::min(content.size() * 2, kMaxFileSize + 1));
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
    const ssize_t put = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The error of a failed write to `path`, with " : " and `reason` when there
// is one.
EIniFileException WriteError(const std::string& path, std::string_view reason) {
  std::string message = "Impossible d'écrire dans " + path;
  if (!reason.empty()) message.append(" : ").append(reason);
  return EIniFileException(message);
}

// The regular file at `landing`, open for reading once no writer rewrites
// it in place (a writer holds its lock meanwhile), or at most until
// `deadline`. No descriptor, with errno set, when it cannot be opened.
Fd OpenForReading(const Landing& landing, SteadyClock::time_point deadline) {
  Fd fd = settings_link::OpenRegularForReading(landing);
  if (fd.get() >= 0) file_lock::WaitForWriters(fd.get(), deadline);
  return fd;
}

// The user's name, or "l'utilisateur n° <uid>" when it has none.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{}, *found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  return "l'utilisateur n° " + std::to_string(uid);
}

// Whether a file of `size` bytes may be written under the process's file
// size limit (ulimit -f).
bool WithinSizeLimit(std::size_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return size <= limit.rlim_cur;
}

// Flushes the folder's list of names. A folder the user may not open for
// reading cannot be flushed by him, which is not an error of the write.
bool SyncFolder(int folder) {
  Fd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno == EACCES;
  return ::fsync(dir.get()) == 0 || errno == EINVAL;
}

// Whether the file has extended attributes that a new file would not carry
// (ACLs, user attributes). The security labels the system sets on every new
// file do not count.
bool HasOwnAttributes(int fd) {
  const ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size <= 0) return false;
  std::vector<char> names(static_cast<std::size_t>(size) + 1);
  const ssize_t got = ::flistxattr(fd, names.data(), names.size());
  if (got < 0) return true;  // they changed meanwhile: keep whatever is there
  for (std::size_t i = 0; i < static_cast<std::size_t>(got);) {
    const std::string_view name(names.data() + i);
    if (name.substr(0, 9) != "security.") return true;
    i += name.size() + 1;
  }
  return false;
}

std::string RandomSuffix() {
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No randomness yet (very early at boot): the process and the clock
    // still make a name that O_EXCL checks anyway.
    static unsigned counter = 0;
    const auto mix = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                     static_cast<std::uint64_t>(SteadyClock::now().time_since_epoch().count()) ^ ++counter;
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
  }
  char hex[13];
  for (std::size_t i = 0; i < 6; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

// A new temporary file for a write to `name` in `folder`, made for this write
// alone (never a file that was there before) and locked, so that a sweep
// knows it is in use. The temporary's name goes to `temporary`. -1, with
// errno set, when the folder takes no new file.
int CreateTemporary(int folder, std::string_view name, mode_t mode, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryPrefixFor(name) + "." + RandomSuffix();
    Fd fd(::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() >= 0) {
      // Held by someone else only when a sweep took it for a leftover in
      // the instant since it was made: that one removes it, take another.
      // The same when the sweep had it and has already removed it.
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
      struct stat made {};
      if (::fstat(fd.get(), &made) == 0 && made.st_nlink == 0) continue;
      return fd.Release();
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Removes the temporary files that killed writes to `name` left in `folder`:
// only the user's own regular files with no other link, that no running
// write holds locked. Anything else of that name is left alone.
void SweepLeftovers(int folder, std::string_view name) {
  Fd list_fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (list_fd.get() < 0) return;
  DIR* list = ::fdopendir(list_fd.get());
  if (list == nullptr) return;
  list_fd.Release();
  const std::string prefix = TemporaryPrefixFor(name);
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(list)) {
    const std::string_view candidate(entry->d_name);
    if (candidate.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = candidate.substr(prefix.size());
    const bool ours = rest.empty() ||  // the single name of earlier versions
                      (rest.size() == 13 && rest[0] == '.' &&
                       rest.substr(1).find_first_not_of("0123456789abcdef") == std::string_view::npos);
    if (ours) found.emplace_back(candidate);
  }
  ::closedir(list);
  for (const std::string& leftover : found) {
    Fd fd(::openat(folder, leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {
    }, named{};
    if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0) continue;
    if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid() || held.st_nlink != 1) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a write is using it
    if (::fstatat(folder, leftover.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      ::unlinkat(folder, leftover.c_str(), 0);
    }
  }
}

// One write of the file that a path leads to. Each step either finishes the
// write, throws its error, or asks for another look at the path (the file
// changed under the write).
class Write {
 public:
  Write(const std::string& path, const Rewrite& rewrite, const WriteOptions& options)
      : path_(path), rewrite_(rewrite), options_(options), deadline_(SteadyClock::now() + options.lock_wait) {}

  void Run(bool& swept) {
    for (;;) {
      std::optional<Landing> landing = settings_link::Land(path_);
      if (!landing) Fail();
      if (!swept) {
        SweepLeftovers(landing->folder.get(), landing->name);
        swept = true;
      }
      const Outcome outcome = landing->exists ? WriteExisting(*landing) : WriteNew(*landing);
      if (outcome == Outcome::kDone) return;
      // Another look, after the file changed under this write; within the
      // lock wait.
      if (SteadyClock::now() >= deadline_) Fail();
    }
  }

 private:
  enum class Outcome { kDone, kLookAgain };
  // Where a replacement through a temporary file ended.
  enum class Replaced { kYes, kRewriteInPlace };

  [[noreturn]] void Fail(std::string_view reason = {}) const { throw WriteError(path_, reason); }

  std::string NewBytes(std::string_view old_bytes, bool in_place) const {
    std::optional<std::string> bytes = rewrite_(old_bytes, in_place);
    if (!bytes) Fail();  // a content that cannot be written back unchanged
    if (bytes->size() > kMaxFileSize) Fail(kTooLargeReason);
    return std::move(*bytes);
  }

  bool Flushed(int fd) const { return options_.flush_to_disk ? ::fsync(fd) == 0 : true; }
  bool FolderFlushed(int folder) const { return options_.flush_to_disk ? SyncFolder(folder) : true; }

  // A new file, in a temporary file renamed into place, but never over a
  // file that another writer made meanwhile: that one is read and written
  // again instead. It takes the usual mode of a new file (umask and the
  // folder's default ACL applied by the system).
  Outcome WriteNew(const Landing& landing) {
    const int folder = landing.folder.get();
    const std::string& name = landing.name;
    const std::string bytes = NewBytes({}, false);
    std::string temporary;
    const Fd fd(CreateTemporary(folder, name, 0666, temporary));
    if (fd.get() < 0) Fail();
    bool moved = false;
    try {
      if (!WriteAllAt(fd.get(), bytes, 0) || !Flushed(fd.get())) Fail();
      if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        moved = true;
      } else if (errno == EINVAL) {
        // A file system without that rename: a link cannot replace either;
        // without links, a plain rename is all there is.
        if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0) {
          moved = true;
        } else if (errno != EEXIST) {
          if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) Fail();
          moved = true;
        }
      } else if (errno != EEXIST) {
        Fail();
      }
    } catch (...) {
      ::unlinkat(folder, temporary.c_str(), 0);
      throw;
    }
    ::unlinkat(folder, temporary.c_str(), 0);  // after a link; gone after a rename
    if (!moved) return Outcome::kLookAgain;
    if (!FolderFlushed(folder)) Fail();
    return Outcome::kDone;
  }

  // An existing file: only a regular one, writable by this user, read and
  // written under its lock.
  Outcome WriteExisting(const Landing& landing) {
    const int folder = landing.folder.get();
    const std::string& name = landing.name;
    const struct stat& seen = landing.st;
    if (!S_ISREG(seen.st_mode)) Fail();
    if ((seen.st_mode & 0222) == 0) FailForeign(seen.st_uid, kMayNotWrite);
    const Fd fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
      if ((errno == EACCES || errno == EPERM) && seen.st_uid != ::geteuid()) return WriteForeign(landing);
      if (errno != ELOOP && errno != ENOENT) Fail();
      return Outcome::kLookAgain;  // replaced meanwhile
    }
    if (file_lock::LockForWriting(fd.get(), deadline_) == file_lock::Locked::kNo) Fail();
    // The lock holds only while the name still leads to the locked file: a
    // writer that finished meanwhile renamed a new file over it.
    struct stat st {};
    if (!StillNamed(folder, name, fd.get(), st)) return Outcome::kLookAgain;
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) Fail();

    std::string old_bytes;
    ReadOld(fd.get(), st, old_bytes);

    // Through a rename, unless the new file could not be made the same as
    // the old in owner, group, mode, attributes and links.
    const bool keeps_everything =
        st.st_nlink == 1 && (st.st_uid == ::geteuid() || ::geteuid() == 0) && !HasOwnAttributes(fd.get());
    if (keeps_everything && Replace(folder, name, st, old_bytes, Owner::kKept) == Replaced::kYes) {
      return Outcome::kDone;
    }
    RewriteInPlace(fd.get(), old_bytes);
    return Outcome::kDone;
  }

  void ReadOld(int fd, const struct stat& st, std::string& old_bytes) const {
    const ReadResult read = ReadAll(fd, st, old_bytes);
    if (read == ReadResult::kTooLarge) Fail(kTooLargeReason);
    if (read != ReadResult::kOk) Fail();
  }

  // Why a file of someone else's is not written.
  enum Refusal { kMayNotWrite, kMayNotRead };
  [[noreturn]] void FailForeign(uid_t owner, Refusal refusal) const {
    if (owner == ::geteuid()) Fail();
    const std::string who = UserName(owner);
    if (refusal == kMayNotRead) {
      Fail("le fichier appartient à " + who +
           ", qui ne vous permet pas de le lire ; supprimez-le pour que Vantoril en crée un nouveau");
    }
    Fail("le fichier appartient à " + who + ", qui ne vous permet pas de le modifier");
  }

  // A file that someone else left, writable by its owner but not by this
  // user. In the user's own folder it is replaced by a file of the user's,
  // with its content and permissions, as the folder's owner may; elsewhere,
  // or when it cannot be read, it is left alone and the error says why.
  Outcome WriteForeign(const Landing& landing) {
    const int folder = landing.folder.get();
    const std::string& name = landing.name;
    struct stat holder {};
    if (::fstat(folder, &holder) != 0) Fail();
    if (holder.st_uid != ::geteuid()) FailForeign(landing.st.st_uid, kMayNotWrite);
    errno = 0;
    const Fd fd = OpenForReading(landing, deadline_);
    if (fd.get() < 0) {
      if (errno == EACCES) FailForeign(landing.st.st_uid, kMayNotRead);
      return Outcome::kLookAgain;  // replaced meanwhile
    }
    struct stat st {};
    if (!StillNamed(folder, name, fd.get(), st)) return Outcome::kLookAgain;
    std::string old_bytes;
    ReadOld(fd.get(), st, old_bytes);
    if (Replace(folder, name, st, old_bytes, Owner::kUser) == Replaced::kYes) return Outcome::kDone;
    FailForeign(st.st_uid, kMayNotWrite);
  }

  // Whether `name` in `folder` still leads to the open file `fd`, whose
  // status goes to `st`. Fails the write when the file cannot be looked at.
  bool StillNamed(int folder, const std::string& name, int fd, struct stat& st) const {
    struct stat named {};
    if (::fstat(fd, &st) != 0) Fail();
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, named);
  }

  // Whose the new file of a replacement is: the old file's owner and group,
  // or the user's (then with the old file's permissions only).
  enum class Owner { kKept, kUser };

  // The new content in a temporary file that takes the file's owner, group
  // and mode, renamed over the file.
  Replaced Replace(int folder, const std::string& name, const struct stat& st, const std::string& old_bytes,
                   Owner owner) {
    const std::string bytes = NewBytes(old_bytes, false);
    std::string temporary;
    const Fd temp(CreateTemporary(folder, name, 0600, temporary));
    if (temp.get() < 0) {
      if (errno != EACCES && errno != EPERM) Fail();
      return Replaced::kRewriteInPlace;  // the folder takes no new file
    }
    bool in_place = false;
    try {
      const mode_t mode = st.st_mode & (owner == Owner::kKept ? 07777 : 0777);
      struct stat made {};
      if (!WriteAllAt(temp.get(), bytes, 0) || ::fstat(temp.get(), &made) != 0) Fail();
      const bool chown = owner == Owner::kKept && (made.st_uid != st.st_uid || made.st_gid != st.st_gid);
      if (chown && ::fchown(temp.get(), st.st_uid, st.st_gid) != 0) in_place = true;
      // (chown drops the set-id bits, so the mode comes after it.)
      if (!in_place && ::fchmod(temp.get(), mode) != 0) Fail();
      // The system may refuse owner, group or set-id bits silently.
      if (!in_place && (chown || (mode & 07000) != 0) &&
          (::fstat(temp.get(), &made) != 0 || made.st_uid != st.st_uid || made.st_gid != st.st_gid ||
           (made.st_mode & 07777) != mode)) {
        in_place = true;
      }
      if (!in_place) {
        if (!Flushed(temp.get())) Fail();
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
          // A file mounted on its own (a container's settings) cannot be
          // replaced, only rewritten.
          if (errno != EBUSY) Fail();
          in_place = true;
        }
      }
    } catch (...) {
      ::unlinkat(folder, temporary.c_str(), 0);
      throw;
    }
    if (in_place) {
      ::unlinkat(folder, temporary.c_str(), 0);
      return Replaced::kRewriteInPlace;
    }
    if (!FolderFlushed(folder)) Fail();
    return Replaced::kYes;
  }

  // The file never gets shorter (the rewrite pads a shorter content), and
  // everything from the first changed byte to the end goes out in one
  // write, so a kill leaves that part old or new.
  // A write that cannot go out whole (a full disk, the file size limit)
  // is not started, or is undone.
  void RewriteInPlace(int fd, const std::string& old_bytes) {
    const std::string bytes = NewBytes(old_bytes, true);
    std::size_t first = 0;
    while (first < old_bytes.size() && first < bytes.size() && old_bytes[first] == bytes[first]) ++first;
    // Past the file size limit, not even the old bytes may be written again.
    if (!WithinSizeLimit(bytes.size())) Fail();
    // Room on the disk first, so that a full disk stops the write before it
    // starts rather than half-way.
    if (bytes.size() > old_bytes.size() &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
      Fail();
    }
    if (!WriteAllAt(fd, std::string_view(bytes).substr(first), first)) {
      // Whatever went out is put back as it was.
      const std::string_view old_part = std::string_view(old_bytes).substr(std::min(first, old_bytes.size()));
      if (WriteAllAt(fd, old_part, first)) (void)::ftruncate(fd, static_cast<off_t>(old_bytes.size()));
      Fail();
    }
    if (bytes.size() < old_bytes.size() && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) Fail();
    if (!Flushed(fd)) Fail();
  }

  const std::string& path_;
  const Rewrite& rewrite_;
  const WriteOptions& options_;
  const SteadyClock::time_point deadline_;
};

}  // namespace

std::string TemporaryPrefixFor(std::string_view name) {
  // Kept short enough that the whole temporary name fits in a folder entry
  // (255 bytes).
  std::string prefix(1, '.');
  prefix.append(name.substr(0, 200)).append(".vantoril-tmp");
  return prefix;
}

std::optional<std::string> ReadFile(const std::string& path) {
  const std::optional<Landing> landing = settings_link::Land(path);
  if (!landing) return std::nullopt;
  const Fd fd = OpenForReading(*landing, SteadyClock::now() + kReadLockWait);
  if (fd.get() < 0) return std::nullopt;
  std::string content;
  if (ReadAll(fd.get(), landing->st, content) != ReadResult::kOk) return std::nullopt;
  return content;
}

void WriteFile(const std::string& path, const Rewrite& rewrite, const WriteOptions& options, bool& swept) {
  // A write past the file size limit then fails with EFBIG, as on a full
  // disk, instead of ending the program.
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    Write(path, rewrite, options).Run(swept);
  } catch (const EIniFileException&) {
    throw;
  } catch (...) {
    // Whatever else goes wrong (a lack of memory) is a failed write too.
    throw WriteError(path, {});
  }
}

}  // namespace vantoril::file_replacement
