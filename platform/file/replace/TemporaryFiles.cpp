// The temporary files of writes: names, exclusive creation and the sweep.
#include "platform/file/replace/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/file/links/LinkRules.h"

namespace vantoril::file {

namespace {

constexpr std::size_t kSuffixBytes = 6;  // twelve hexadecimal digits

std::string RandomSuffix() {
  unsigned char bytes[kSuffixBytes] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No randomness yet (very early at boot): the process and the clock
    // still make a name that O_EXCL checks anyway.
    static unsigned counter = 0;
    const auto mix = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                     static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     ++counter;
    for (std::size_t i = 0; i < kSuffixBytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
  }
  char hex[2 * kSuffixBytes + 1];
  for (std::size_t i = 0; i < kSuffixBytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

// Whether `candidate` is the name of a temporary file whose names start
// with `prefix`.
bool IsTemporaryName(std::string_view candidate, std::string_view prefix) {
  if (candidate.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = candidate.substr(prefix.size());
  return rest.size() == 2 * kSuffixBytes + 1 && rest[0] == '.' &&
         rest.substr(1).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The names in the open folder `folder` for which `keep` holds.
template <class Keep>
std::vector<std::string> NamesIn(int folder, Keep keep) {
  std::vector<std::string> found;
  Fd list_fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (list_fd.get() < 0) return found;
  DIR* list = ::fdopendir(list_fd.get());
  if (list == nullptr) return found;
  list_fd.Release();
  while (const dirent* entry = ::readdir(list)) {
    if (keep(std::string_view(entry->d_name))) found.emplace_back(entry->d_name);
  }
  ::closedir(list);
  return found;
}

// Removes `leftover` from `folder` when it is the user's own idle regular
// file with no other link.
void RemoveIfIdle(int folder, const std::string& leftover) {
  Fd fd(::openat(folder, leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat held {
  }, named{};
  if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0) return;
  if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid() || held.st_nlink != 1) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // a write is using it
  if (::fstatat(folder, leftover.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
    ::unlinkat(folder, leftover.c_str(), 0);
  }
}

}  // namespace

std::string TemporaryPrefixFor(std::string_view name) {
  // Kept short enough that the whole temporary name fits in a folder entry
  // (255 bytes).
  std::string prefix(1, '.');
  prefix.append(name.substr(0, 200)).append(".vantoril-tmp");
  return prefix;
}

TemporaryFile::TemporaryFile(int folder, std::string_view name, mode_t mode) : folder_(folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name_ = TemporaryPrefixFor(name) + "." + RandomSuffix();
    Fd fd(::openat(folder, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) {
      if (errno != EEXIST) return;  // errno tells why
      continue;
    }
    // Held by someone else only when a sweep took it for a leftover in the
    // instant since it was made: that one removes it, take another. The
    // same when the sweep had it and has already removed it.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    struct stat made {};
    if (::fstat(fd.get(), &made) == 0 && made.st_nlink == 0) continue;
    fd_ = std::move(fd);
    made_ = true;
    return;
  }
  errno = EEXIST;
}

TemporaryFile::~TemporaryFile() {
  if (made_) ::unlinkat(folder_, name_.c_str(), 0);
}

TemporaryFile::Placed TemporaryFile::PlaceAsNew(const std::string& name) {
  if (::renameat2(folder_, name_.c_str(), folder_, name.c_str(), RENAME_NOREPLACE) == 0) {
    made_ = false;
    return Placed::kYes;
  }
  if (errno == EEXIST) return Placed::kTaken;
  if (errno != EINVAL) return Placed::kFailed;
  // A link cannot replace either.
  if (::linkat(folder_, name_.c_str(), folder_, name.c_str(), 0) == 0) return Placed::kYes;
  if (errno == EEXIST) return Placed::kTaken;
  return PlaceOver(name) ? Placed::kYes : Placed::kFailed;
}

bool TemporaryFile::PlaceOver(const std::string& name) {
  if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return false;
  made_ = false;
  return true;
}

bool SweepTemporaries(const std::string& path) {
  try {
    const std::optional<Landing> landing = Land(path);
    if (!landing) return false;
    const int folder = landing->folder.get();
    const std::string prefix = TemporaryPrefixFor(landing->name);
    const std::vector<std::string> found =
        NamesIn(folder, [&prefix](std::string_view candidate) { return IsTemporaryName(candidate, prefix); });
    for (const std::string& leftover : found) RemoveIfIdle(folder, leftover);
    return true;
  } catch (...) {
    return false;  // (a lack of memory) looked for again at the next write
  }
}

}  // namespace vantoril::file
