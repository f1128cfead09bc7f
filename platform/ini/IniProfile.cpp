#include "platform/ini/IniProfile.h"

#include <pwd.h>

#include <optional>
#include <vector>

#include "platform/ini/FileReplacement.h"
#include "platform/ini/IniText.h"
#include "platform/ini/TemporaryFiles.h"

namespace vantoril {

namespace {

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

// What the message of a failed write adds after the file's name: " : " and
// why, or nothing for a plain failure (and when memory runs out meanwhile).
std::string ReasonOf(const ini::WriteFailure& failure) {
  using Reason = ini::WriteFailure::Reason;
  try {
    switch (failure.reason) {
      case Reason::kFailed:
        return {};
      case Reason::kTooLarge:
        return " : le fichier dépasse 16 Mo";
      case Reason::kOwnerForbidsWrite:
        return " : le fichier appartient à " + UserName(failure.owner) + ", qui ne vous permet pas de le modifier";
      case Reason::kOwnerForbidsRead:
        return " : le fichier appartient à " + UserName(failure.owner) +
               ", qui ne vous permet pas de le lire ; supprimez-le pour que Vantoril en crée un nouveau";
    }
  } catch (...) {
  }
  return {};
}

}  // namespace

std::string IniProfile::ReadEntry(const std::string& path, std::string_view section, std::string_view key,
                                  std::string_view fallback) {
  try {
    const std::optional<std::string> content = ini::ReadFile(path);
    if (!content) return std::string(fallback);
    const std::optional<std::string> value = ini::ReadValue(*content, section, key);
    return value ? *value : std::string(fallback);
  } catch (...) {
    // Reads never report anything (not even a lack of memory).
    return std::string(fallback);
  }
}

void IniProfile::WriteEntry(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view value) {
  // One reference captured: the function holds it without allocating, so
  // nothing but a failed write can escape.
  const struct { std::string_view section, key, value; } entry{section, key, value};
  const ini::Rewrite rewrite = [&entry](std::string_view old_bytes, bool in_place) {
    return ini::WriteValue(old_bytes, entry.section, entry.key, entry.value,
                           in_place ? ini::Length::kNeverShorter : ini::Length::kAsWritten);
  };
  ini::WriteOptions options;
  options.flush_to_disk = flush_ == DiskFlush::kOn;
  options.lock_wait = lock_wait_;
  if (!swept_) swept_ = ini::SweepTemporaries(path);
  const std::optional<ini::WriteFailure> failure = ini::WriteFile(path, rewrite, options);
  if (failure) throw EIniFileException("Impossible d'écrire dans " + path + ReasonOf(*failure));
}

void IniProfile::Flush(const std::string&) { swept_ = false; }

}  // namespace vantoril
