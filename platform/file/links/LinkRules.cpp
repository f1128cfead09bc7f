#include "platform/file/links/LinkRules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vantoril::file {

namespace {

constexpr int kMaxHops = 40;

// Splits "a/b/c" into "a/b" and "c", "/c" into "/" and "c", "c" into "" and
// "c" (the folder "" standing for the folder the path is relative to).
void Split(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
    return;
  }
  folder = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
}

// Opens `folder` (relative to `base`, an open folder or AT_FDCWD) as a path.
Fd OpenFolder(int base, const std::string& folder) {
  return Fd(::openat(base, folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The file rule: in a folder where anyone may add names but only their own
// remove them (sticky and writable by all, as /tmp), a file that belongs
// neither to the user nor to the folder's owner was put there by someone
// else, and is not used.
bool Usable(const Landing& at) {
  if (at.st.st_uid == ::geteuid()) return true;
  struct stat holder {};
  if (::fstat(at.folder.get(), &holder) != 0) return false;
  const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  return !shared || at.st.st_uid == holder.st_uid;
}

}  // namespace

std::optional<Landing> Land(const std::string& path) {
  Landing at;
  std::string folder;
  Split(path, folder, at.name);
  at.folder = OpenFolder(AT_FDCWD, folder);
  if (at.folder.get() < 0) return std::nullopt;
  for (int hops = 0;; ++hops) {
    if (at.name.empty() || at.name == "." || at.name == "..") {
      errno = EINVAL;
      return std::nullopt;
    }
    if (::fstatat(at.folder.get(), at.name.c_str(), &at.st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return at;  // nothing there yet
      return std::nullopt;
    }
    if (!S_ISLNK(at.st.st_mode)) {
      if (!Usable(at)) {
        errno = 0;  // the file rule
        return std::nullopt;
      }
      at.exists = true;
      return at;
    }
    if (hops >= kMaxHops) {
      errno = ELOOP;
      return std::nullopt;
    }
    // The link itself, opened without following it: its owner and its
    // target are then read from the same link, whatever happens to the name.
    Fd link(::openat(at.folder.get(), at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (link.get() < 0) return std::nullopt;
    if (::fstat(link.get(), &at.st) != 0) return std::nullopt;
    if (!S_ISLNK(at.st.st_mode)) continue;  // replaced meanwhile: look again
    struct stat holder {};
    if (::fstat(at.folder.get(), &holder) != 0) return std::nullopt;
    if (at.st.st_uid != ::geteuid() && at.st.st_uid != holder.st_uid) {
      errno = 0;  // the link rule
      return std::nullopt;
    }
    const std::optional<std::string> target = ReadLink(link.get(), "");
    if (!target || target->empty()) {
      if (target) errno = ENOENT;
      return std::nullopt;
    }
    Split(*target, folder, at.name);
    if (!folder.empty()) {
      // Relative to the link's own folder, or absolute.
      at.folder = OpenFolder(at.folder.get(), folder);
      if (at.folder.get() < 0) return std::nullopt;
    }
  }
}

Fd OpenRegularForReading(const Landing& landing, SteadyClock::time_point deadline) {
  if (!landing.exists || !S_ISREG(landing.st.st_mode)) return Fd();
  Fd fd(
      ::openat(landing.folder.get(), landing.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, landing.st)) return Fd();
  WaitForWriters(fd.get(), deadline);
  return fd;
}

}  // namespace vantoril::file
