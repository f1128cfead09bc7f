// The file side of the profile functions: where a read or a write lands, the
// lock, the temporary file and its rename, and the rewrite in place.
#include "platform/ini/IniProfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <vector>

#include "platform/ini/SettingsLink.h"

namespace vantoril {

namespace {

using settings_link::Fd;
using settings_link::Landing;
using Clock = std::chrono::steady_clock;

// How long a read waits for a writer's lock before it reads all the same: a
// rewrite in place takes a few milliseconds.
constexpr std::chrono::milliseconds kReadLockWait{50};

[[noreturn]] void CannotWrite(const std::string& path) {
  throw EIniFileException("Impossible d'écrire dans " + path);
}

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on `fd`, trying again
// until `deadline`. False when the lock is still held by someone else then.
// A file system that knows no locks counts as locked: the write goes on.
bool LockBefore(int fd, int operation, Clock::time_point deadline) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    const auto nap = std::min<std::chrono::nanoseconds>(pause, left);
    const timespec wait{static_cast<time_t>(nap.count() / 1'000'000'000),
                        static_cast<long>(nap.count() % 1'000'000'000)};
    ::nanosleep(&wait, nullptr);
    pause = std::min(pause * 2, std::chrono::milliseconds{16});
  }
}

enum class ReadResult { kOk, kTooLarge, kFailed };

// The whole content of the open regular file `fd`, read from its start; at
// most ini::kMaxFileSize bytes (a file that grows while it is read counts
// as too large when it passes that size). `st` is the file's status.
ReadResult ReadAll(int fd, const struct stat& st, std::string& content) {
  content.clear();
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > ini::kMaxFileSize) {
    return ReadResult::kTooLarge;
  }
  content.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == content.size()) {
      if (content.size() > ini::kMaxFileSize) return ReadResult::kTooLarge;
      content.resize(std::min(content.size() * 2, ini::kMaxFileSize + 1));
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
    const ssize_t put = ::pwrite(fd, data.data() + done, data.size() - done,
                                 static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
                     static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) ^ ++counter;
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
  }
  char hex[13];
  for (int i = 0; i < 6; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

// A new temporary file for a write to `name` in `folder`, made for this write
// alone (never a file that was there before) and locked, so that a sweep
// knows it is in use. The temporary's name goes to `temporary`. -1, with
// errno set, when the folder takes no new file.
int CreateTemporary(int folder, std::string_view name, mode_t mode, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = IniProfile::TemporaryPrefixFor(name) + "." + RandomSuffix();
    Fd fd(::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() >= 0) {
      // Held by someone else only when a sweep took it for a leftover in
      // the instant since it was made: that one removes it, take another.
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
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
  const std::string prefix = IniProfile::TemporaryPrefixFor(name);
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
    struct stat held {}, named {};
    if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0) continue;
    if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid() || held.st_nlink != 1) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a write is using it
    if (::fstatat(folder, leftover.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      ::unlinkat(folder, leftover.c_str(), 0);
    }
  }
}

}  // namespace

std::string IniProfile::TemporaryPrefixFor(std::string_view name) {
  // Kept short enough that the whole temporary name fits in a folder entry
  // (255 bytes).
  std::string prefix(1, '.');
  prefix.append(name.substr(0, 200)).append(".vantoril-tmp");
  return prefix;
}

std::string IniProfile::ReadEntry(const std::string& path, std::string_view section,
                                  std::string_view key, std::string_view fallback) {
  try {
    const std::optional<Landing> landing = settings_link::Land(path);
    if (!landing) return std::string(fallback);
    const Fd fd = settings_link::OpenRegularForReading(*landing);
    if (fd.get() < 0) return std::string(fallback);
    // A writer that rewrites the file in place holds its lock meanwhile.
    LockBefore(fd.get(), LOCK_SH, Clock::now() + kReadLockWait);
    std::string content;
    if (ReadAll(fd.get(), landing->st, content) != ReadResult::kOk) return std::string(fallback);
    const std::optional<std::string> value = ini::ReadValue(content, section, key);
    return value ? *value : std::string(fallback);
  } catch (...) {
    // Reads never report anything (not even a lack of memory).
    return std::string(fallback);
  }
}

void IniProfile::WriteEntry(const std::string& path, std::string_view section,
                            std::string_view key, std::string_view value) {
  try {
    const Clock::time_point deadline = Clock::now() + lock_wait_;
    const uid_t me = ::geteuid();
    // Another look, after the file changed under this write; within the
    // lock wait.
    const auto again = [&] {
      if (Clock::now() >= deadline) CannotWrite(path);
    };
    for (;;) {
      std::optional<Landing> landing = settings_link::Land(path);
      if (!landing) CannotWrite(path);
      const int folder = landing->folder.get();
      const std::string& name = landing->name;
      if (!swept_) {
        SweepLeftovers(folder, name);
        swept_ = true;
      }

      if (!landing->exists) {
        // A new file, in code page 1252. It takes the usual mode of a new
        // file (umask and the folder's default ACL applied by the system).
        const std::optional<std::string> bytes = ini::WriteValue("", section, key, value);
        std::string temporary;
        const Fd fd(CreateTemporary(folder, name, 0666, temporary));
        if (fd.get() < 0) CannotWrite(path);
        bool moved = false;
        try {
          if (!WriteAllAt(fd.get(), *bytes, 0)) CannotWrite(path);
          if (flush_ == DiskFlush::kOn && ::fsync(fd.get()) != 0) CannotWrite(path);
          // Never over a file that another writer made meanwhile: that one
          // is read and written again instead.
          if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
            moved = true;
          } else if (errno == EINVAL) {
            // A file system without that rename: a link cannot replace
            // either; without links, a plain rename is all there is.
            if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0) {
              moved = true;
            } else if (errno != EEXIST) {
              if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) CannotWrite(path);
              moved = true;
            }
          } else if (errno != EEXIST) {
            CannotWrite(path);
          }
        } catch (...) {
          ::unlinkat(folder, temporary.c_str(), 0);
          throw;
        }
        ::unlinkat(folder, temporary.c_str(), 0);  // after a link; gone after a rename
        if (!moved) {
          again();
          continue;
        }
        if (flush_ == DiskFlush::kOn && !SyncFolder(folder)) CannotWrite(path);
        return;
      }

      // An existing file: only a regular one, writable by this user.
      const struct stat& seen = landing->st;
      if (!S_ISREG(seen.st_mode) || (seen.st_mode & 0222) == 0) CannotWrite(path);
      const Fd fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (fd.get() < 0) {
        if (errno != ELOOP && errno != ENOENT) CannotWrite(path);
        again();  // replaced meanwhile: look again
        continue;
      }
      if (!LockBefore(fd.get(), LOCK_EX, deadline)) CannotWrite(path);
      // The lock holds only while the name still leads to the locked file:
      // a writer that finished meanwhile renamed a new file over it.
      struct stat st {}, named {};
      if (::fstat(fd.get(), &st) != 0) CannotWrite(path);
      if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, named)) {
        again();
        continue;
      }
      if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) CannotWrite(path);

      std::string old_bytes;
      const ReadResult read = ReadAll(fd.get(), st, old_bytes);
      if (read == ReadResult::kTooLarge) {
        throw EIniFileException("Impossible d'écrire dans " + path + " : " + std::string(ini::kTooLargeReason));
      }
      if (read != ReadResult::kOk) CannotWrite(path);

      // Through a rename, unless the new file could not be made the same
      // as the old in owner, group, mode, attributes and links.
      bool in_place = st.st_nlink != 1 || (st.st_uid != me && me != 0) || HasOwnAttributes(fd.get());
      if (!in_place) {
        const std::optional<std::string> bytes = ini::WriteValue(old_bytes, section, key, value);
        if (!bytes) CannotWrite(path);  // an encoding that cannot be written back unchanged
        std::string temporary;
        const Fd temp(CreateTemporary(folder, name, 0600, temporary));
        if (temp.get() < 0) {
          if (errno != EACCES && errno != EPERM) CannotWrite(path);
          in_place = true;  // the folder takes no new file
        } else {
          try {
            const mode_t mode = st.st_mode & 07777;
            struct stat made {};
            if (!WriteAllAt(temp.get(), *bytes, 0) || ::fstat(temp.get(), &made) != 0) CannotWrite(path);
            const bool chown = made.st_uid != st.st_uid || made.st_gid != st.st_gid;
            if (chown && ::fchown(temp.get(), st.st_uid, st.st_gid) != 0) in_place = true;
            // (chown drops the set-id bits, so the mode comes after it.)
            if (!in_place && ::fchmod(temp.get(), mode) != 0) CannotWrite(path);
            // The system may refuse owner, group or set-id bits silently.
            if (!in_place && (chown || (mode & 07000) != 0) &&
                (::fstat(temp.get(), &made) != 0 || made.st_uid != st.st_uid || made.st_gid != st.st_gid ||
                 (made.st_mode & 07777) != mode)) {
              in_place = true;
            }
            if (!in_place) {
              if (flush_ == DiskFlush::kOn && ::fsync(temp.get()) != 0) CannotWrite(path);
              if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
                // A file mounted on its own (a container's settings) cannot
                // be replaced, only rewritten.
                if (errno != EBUSY) CannotWrite(path);
                in_place = true;
              }
            }
          } catch (...) {
            ::unlinkat(folder, temporary.c_str(), 0);
            throw;
          }
          if (in_place) {
            ::unlinkat(folder, temporary.c_str(), 0);
          } else {
            if (flush_ == DiskFlush::kOn && !SyncFolder(folder)) CannotWrite(path);
            return;
          }
        }
      }

      // In place: the file never gets shorter (a shorter value is followed
      // by blanks), and everything from the first changed byte to the end
      // goes out in one write, so a kill leaves that part old or new.
      const std::optional<std::string> bytes =
          ini::WriteValue(old_bytes, section, key, value, ini::Length::kNeverShorter);
      if (!bytes) CannotWrite(path);
      std::size_t first = 0;
      while (first < old_bytes.size() && first < bytes->size() && old_bytes[first] == (*bytes)[first]) ++first;
      // Room on the disk first, so that a full disk stops the write before
      // it starts rather than half-way.
      if (bytes->size() > old_bytes.size() &&
          ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes->size())) != 0 &&
          errno != EOPNOTSUPP && errno != ENOSYS) {
        CannotWrite(path);
      }
      if (!WriteAllAt(fd.get(), std::string_view(*bytes).substr(first), first)) CannotWrite(path);
      if (bytes->size() < old_bytes.size() && ::ftruncate(fd.get(), static_cast<off_t>(bytes->size())) != 0) {
        CannotWrite(path);
      }
      if (flush_ == DiskFlush::kOn && ::fsync(fd.get()) != 0) CannotWrite(path);
      return;
    }
  } catch (const EIniFileException&) {
    throw;
  } catch (...) {
    // Whatever else goes wrong (a lack of memory) is a failed write too.
    CannotWrite(path);
  }
}

void IniProfile::Flush(const std::string&) { swept_ = false; }

}  // namespace vantoril
