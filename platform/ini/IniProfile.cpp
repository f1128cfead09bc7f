#include "platform/ini/IniProfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace vantoril {

// ---------------------------------------------------------------------------
// Code page 1252

namespace {

// Characters of the bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char ToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b < 0xA0) {
      AppendUtf8(out, kHighControls[b - 0x80]);
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  auto continuation = [&](std::size_t k) { return k < n && (byte(k) & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t lowest = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F, lowest = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F, lowest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07, lowest = 0x10000;
    }
    bool valid = length != 0;
    for (std::size_t k = 1; valid && k < length; ++k) {
      if (!continuation(i + k)) {
        valid = false;
      } else {
        c = (c << 6) | (byte(i + k) & 0x3F);
      }
    }
    if (valid && (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (!valid) {
      out += '?';  // one "?" for the byte that cannot start a character
      ++i;
      continue;
    }
    out += ToCp1252(c);
    i += length;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Parsing

namespace ini {
namespace {

struct Line {
  std::size_t begin;  // first byte
  std::size_t end;    // one past the last byte before the line end
  std::size_t next;   // one past the line end
};

class Lines {
 public:
  explicit Lines(std::string_view s) : s_(s) {}
  bool Next(Line& line) {
    if (pos_ >= s_.size()) return false;
    line.begin = pos_;
    std::size_t i = pos_;
    while (i < s_.size() && s_[i] != '\n' && s_[i] != '\r') ++i;
    line.end = i;
    if (i < s_.size()) {
      i += (s_[i] == '\r' && i + 1 < s_.size() && s_[i + 1] == '\n') ? 2 : 1;
    }
    line.next = pos_ = i;
    return true;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Upper case within code page 1252.
unsigned char Fold(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
  }
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

enum class Kind { kOther, kSection, kEntry };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string_view name;   // section name or key
  std::string_view value;  // raw value after "=" (entries)
};

Parsed Parse(std::string_view text) {
  Parsed p;
  const std::string_view t = Trim(text);
  if (t.empty()) return p;
  if (t.front() == '[') {
    std::string_view name = t.substr(1);
    const std::size_t close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    p.kind = Kind::kSection;
    p.name = Trim(name);
    return p;
  }
  if (t.front() == ';') return p;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  p.kind = Kind::kEntry;
  p.name = Trim(t.substr(0, eq));
  p.value = t.substr(eq + 1);
  return p;
}

// Where a section and a key stand in a content.
struct Location {
  bool section_found = false;
  std::size_t insert_at = 0;  // after the section's last entry (or its header)
  bool insert_line_ended = true;
  bool key_found = false;
  Line key_line{};
  std::string_view raw_value;
};

Location Locate(std::string_view content, std::string_view section, std::string_view key) {
  Location at;
  Lines lines(content);
  Line line;
  bool inside = false;
  while (lines.Next(line)) {
    const Parsed p = Parse(content.substr(line.begin, line.end - line.begin));
    if (p.kind == Kind::kSection) {
      if (inside) break;  // only the first section of that name counts
      if (SameName(p.name, section)) {
        inside = true;
        at.section_found = true;
        at.insert_at = line.next;
        at.insert_line_ended = line.next > line.end;
      }
      continue;
    }
    if (!inside || p.kind != Kind::kEntry) continue;
    if (SameName(p.name, key)) {
      at.key_found = true;
      at.key_line = line;
      at.raw_value = p.value;
      break;
    }
    at.insert_at = line.next;
    at.insert_line_ended = line.next > line.end;
  }
  return at;
}

std::string_view LineEndOf(std::string_view content) {
  const std::size_t i = content.find_first_of("\r\n");
  if (i == std::string_view::npos) return "\r\n";
  if (content[i] == '\n') return "\n";
  return (i + 1 < content.size() && content[i + 1] == '\n') ? "\r\n" : "\r";
}

std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key) {
  const Location at = Locate(content, section, key);
  if (!at.key_found) return std::nullopt;
  std::string_view v = Trim(at.raw_value);
  if (v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'')) {
    v = v.substr(1, v.size() - 2);
  }
  if (v.size() > kMaxValueLength) v = v.substr(0, kMaxValueLength);
  return std::string(v);
}

std::string WithEntry(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
  const std::string entry = OneLine(key) + "=" + OneLine(value);
  const std::string_view eol = LineEndOf(content);
  const Location at = Locate(content, section, key);
  std::string out;
  out.reserve(content.size() + entry.size() + section.size() + 8);
  if (at.key_found) {
    out.append(content.substr(0, at.key_line.begin));
    out.append(entry);
    out.append(content.substr(at.key_line.end));
  } else if (at.section_found) {
    out.append(content.substr(0, at.insert_at));
    if (!at.insert_line_ended) out.append(eol);
    out.append(entry);
    // A lone CR before a line that starts with LF would join the two into one
    // line end, swallowing that (blank) line.
    const bool lf_follows = at.insert_at < content.size() && content[at.insert_at] == '\n';
    out.append(eol == "\r" && lf_follows ? std::string_view("\r\n") : eol);
    out.append(content.substr(at.insert_at));
  } else {
    out.append(content);
    if (!content.empty() && content.back() != '\n' && content.back() != '\r') out.append(eol);
    out.append("[").append(OneLine(section)).append("]").append(eol);
    out.append(entry);
    out.append(eol);
  }
  return out;
}

}  // namespace ini

// ---------------------------------------------------------------------------
// Files

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

enum class ReadResult { kOk, kMissing, kFailed };

// The whole content of a regular file. Anything else (a folder, a pipe, a
// device) is not a settings file and is never read, so a read cannot block.
ReadResult ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::kFailed;
  if (st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadResult::kFailed;
    }
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return ReadResult::kOk;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

[[noreturn]] void CannotWrite(const std::string& path) {
  throw EIniFileException("Impossible d'écrire dans " + path);
}

// The file a write to `path` lands in: a symbolic link is followed to its
// target (which need not exist yet), so that the link itself stays a link.
std::string ResolveLinks(const std::string& path, const std::string& shown) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buffer(256);
    for (;;) {
      const ssize_t got = ::readlink(current.c_str(), buffer.data(), buffer.size());
      if (got < 0) CannotWrite(shown);
      if (static_cast<std::size_t>(got) < buffer.size()) {
        const std::string link(buffer.data(), static_cast<std::size_t>(got));
        current = (!link.empty() && link.front() == '/') ? link : FolderOf(current) + "/" + link;
        break;
      }
      buffer.resize(buffer.size() * 2);
    }
  }
  CannotWrite(shown);  // a loop of links
}

// Throws unless `target` is missing or a regular file that may be written.
// A file without any write permission bit counts as protected even for root,
// who would otherwise write it regardless of its mode.
void CheckTarget(const std::string& target, const std::string& shown, struct stat& st,
                 bool& exists) {
  exists = false;
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    CannotWrite(shown);
  }
  exists = true;
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
    CannotWrite(shown);
  }
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::pwrite(fd, data.data() + done, data.size() - done,
                                 static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool SyncFolder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

// Opens and locks the temporary file. The lock holds only while the path
// still names the locked file: a writer that finished in the meantime has
// renamed it over the target, and then we start again on a fresh one.
int LockTemporary(const std::string& temporary, const std::string& shown) {
  bool cleared = false;
  for (;;) {
    Fd fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      // A leftover of another user's killed write: clear it once.
      if (errno == EACCES && !cleared && ::unlink(temporary.c_str()) == 0) {
        cleared = true;
        continue;
      }
      CannotWrite(shown);
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) CannotWrite(shown);
    }
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0) CannotWrite(shown);
    if (::lstat(temporary.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      return fd.Release();
    }
  }
}

}  // namespace

std::string IniProfile::TemporaryPathFor(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, name_at) + "." + target.substr(name_at) + ".vantoril-tmp";
}

std::string IniProfile::ReadEntry(const std::string& path, std::string_view section,
                                  std::string_view key, std::string_view fallback) {
  std::string content;
  if (ReadWholeFile(path, content) != ReadResult::kOk) return std::string(fallback);
  const std::optional<std::string> value =
      ini::FindValue(content, Utf8ToCp1252(section), Utf8ToCp1252(key));
  return value ? Cp1252ToUtf8(*value) : std::string(fallback);
}

void IniProfile::WriteEntry(const std::string& path, std::string_view section,
                            std::string_view key, std::string_view value) {
  const std::string target = ResolveLinks(path, path);
  const std::string folder = FolderOf(target);
  struct stat folder_stat {};
  if (::stat(folder.c_str(), &folder_stat) != 0 || !S_ISDIR(folder_stat.st_mode) ||
      ::access(folder.c_str(), W_OK | X_OK) != 0) {
    CannotWrite(path);
  }
  struct stat target_stat {};
  bool exists = false;
  CheckTarget(target, path, target_stat, exists);

  const std::string temporary = TemporaryPathFor(target);
  Fd fd(LockTemporary(temporary, path));
  // From here on the temporary file is ours until it is renamed or removed.
  bool renamed = false;
  try {
    CheckTarget(target, path, target_stat, exists);  // it may have changed meanwhile
    std::string content;
    if (exists && ReadWholeFile(target, content) != ReadResult::kOk) CannotWrite(path);
    const std::string updated = ini::WithEntry(content, Utf8ToCp1252(section),
                                               Utf8ToCp1252(key), Utf8ToCp1252(value));
    if (::ftruncate(fd.get(), 0) != 0 || !WriteAll(fd.get(), updated)) CannotWrite(path);
    const mode_t mode = exists ? (target_stat.st_mode & 07777) : NewFileMode();
    if (::fchmod(fd.get(), mode) != 0) CannotWrite(path);
    if (exists && ::geteuid() == 0) {
      // Root writing someone else's settings keeps them theirs.
      struct stat own {};
      if (::fstat(fd.get(), &own) == 0 &&
          (own.st_uid != target_stat.st_uid || own.st_gid != target_stat.st_gid)) {
        if (::fchown(fd.get(), target_stat.st_uid, target_stat.st_gid) != 0) CannotWrite(path);
        if (::fchmod(fd.get(), mode) != 0) CannotWrite(path);  // chown drops set-id bits
      }
    }
    if (flush_ == DiskFlush::kOn && ::fsync(fd.get()) != 0) CannotWrite(path);
    if (::rename(temporary.c_str(), target.c_str()) != 0) CannotWrite(path);
    renamed = true;
    if (flush_ == DiskFlush::kOn && !SyncFolder(folder)) CannotWrite(path);
  } catch (...) {
    if (!renamed) ::unlink(temporary.c_str());
    throw;
  }
}

void IniProfile::Flush(const std::string&) {}

}  // namespace vantoril
