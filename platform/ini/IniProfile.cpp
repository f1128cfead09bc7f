/*
 * Reads and writes single INI entries by joining the file layer, which moves whole contents, to
 * the text rules, which find or change one line. A read falls back to the caller's default
 * whenever a step yields nothing. A write hands the file layer a callback that makes the new
 * content from the old; if that refuses, it notes why, and the failure comes back to be put into a
 * French message and thrown. The only state that changes between calls is whether leftover
 * temporary files were swept.
 */
#include "platform/ini/IniProfile.h"

#include <pwd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "numbers/FrenchNumber.h"
#include "platform/file/replace/FileReplacement.h"
#include "platform/file/replace/TemporaryFiles.h"
#include "platform/ini/FileEncoding.h"
#include "platform/ini/IniText.h"

namespace vantoril {

namespace {

// The user's name, or "l'utilisateur n° <uid>" when it has none.
std::string UserName(uid_t uid) {
  // The name found points into this buffer, so it is copied into the returned string before the
  // buffer goes. An entry too long for it makes the call fail, and the number is shown instead, as
  // for an unknown user.
  std::vector<char> buffer(4096);
  passwd entry{}, *found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  return "l'utilisateur n° " + std::to_string(uid);
}

// Why the system refused a call, in the user's words.
std::string SystemReason(int error) {
  switch (error) {
    case EACCES:
      return "le système ne vous permet pas d'y écrire";
    case EPERM:
      return "le fichier ou son dossier est protégé contre les modifications (attribut immuable ou ajout seul)";
    case EROFS:
      return "le système de fichiers est en lecture seule";
    case ENOSPC:
      return "le disque est plein";
    case EDQUOT:
      return "votre quota de disque est atteint";
    case EFBIG:
      return "le fichier dépasserait la taille que le système vous permet";
    case ENAMETOOLONG:
      return "son chemin est trop long";
    case ELOOP:
      return "son chemin passe par trop de liens symboliques";
    case EIO:
      return "le disque signale une erreur de lecture ou d'écriture";
    case EINVAL:
      return "son chemin ne nomme aucun fichier";
    default: {
      // An error without a symbolic name, or none at all (0), gives the sentence without brackets;
      // ETIMEDOUT would give "le système a refusé (ETIMEDOUT)".
      const char* name = error != 0 ? ::strerrorname_np(error) : nullptr;
      return name != nullptr ? std::string("le système a refusé (") + name + ")" : "le système a refusé";
    }
  }
}

// Why a write failed, as the message says it after the file's name and
// " : "; `content` is why the rewrite refused the content, for kContent.
std::string ReasonOf(const file::WriteFailure& failure, const char* content) {
  using Reason = file::WriteFailure::Reason;
  switch (failure.reason) {
    case Reason::kSystem:
      return SystemReason(failure.error);
    case Reason::kNoFolder:
      return "son dossier n'existe pas";
    case Reason::kFolderForbids:
      return "vous n'avez pas le droit de créer un fichier dans son dossier";
    case Reason::kRefusedLink:
      return "son chemin passe par un lien ou un fichier qu'un autre utilisateur a mis là";
    case Reason::kNotAFile:
      return "ce n'est pas un fichier ordinaire";
    case Reason::kReadOnly:
      return "le fichier est en lecture seule";
    case Reason::kOwnerForbidsWrite: {
      const std::string owner = UserName(failure.owner);
      return "le fichier appartient à " + owner + ", qui ne vous permet pas de le modifier ; " +
             (failure.removable ? "supprimez-le pour que Vantoril en crée un nouveau"
                                : "demandez à " + owner + " de vous le permettre ou de le supprimer");
    }
    case Reason::kLocked:
      return "un autre programme le tient verrouillé";
    case Reason::kTooLarge:
      // The shift divides by 1024 * 1024 and drops any remainder: 3145728 bytes would show as 3.
      return "le fichier dépasse " + FrenchQuantity(file::kStorableFileSize >> 20, "Mo");
    case Reason::kContent:
      return content != nullptr ? content : "son contenu ne peut pas être réécrit sans en abîmer d'autres lignes";
  }
  return SystemReason(0);
}

// Why a file's content cannot be written back unchanged with an entry more.
const char* ContentRefusal(std::string_view bytes) {
  // Meant for bytes that WriteValue has just refused. That function returns no reason, so they are
  // decoded again; past the UTF-32 case, only UTF-16 that is not `exact` remains.
  const ini::Decoded file = ini::Decode(bytes);
  if (file.encoding == ini::Encoding::kUnknown) return "le fichier est en UTF-32, que Vantoril ne sait pas écrire";
  // Decode reports the same encoding with or without a mark, so the first two bytes have to tell
  // the two cases apart.
  const bool marked = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
  if (!marked) {
    return "le fichier semble écrit en UTF-16 sans marque d'ordre des octets ; Vantoril ne le modifie pas, "
           "pour ne pas l'abîmer";
  }
  return "le fichier en UTF-16 contient des octets qui ne forment pas de caractère ; Vantoril ne le modifie pas, "
         "pour ne pas l'abîmer";
}

}  // namespace

std::string IniProfile::ReadEntry(const std::string& path, std::string_view section, std::string_view key,
                                  std::string_view fallback) {
  try {
    const std::optional<std::string> content = file::ReadFile(path);
    if (!content) return std::string(fallback);
    // An entry that is there but empty ("key=") gives an empty string, not the fallback; only a
    // missing entry or an unreadable encoding does.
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
  struct {
    // Views of the caller's arguments, good only while this call runs. The refusal points to a
    // string literal, so it can be read after the callback has returned.
    std::string_view section, key, value;
    const char* refusal = nullptr;  // why the content was refused
  } entry{section, key, value};
  const file::Rewrite rewrite = [&entry](std::string_view old_bytes, bool in_place) {
    // In place, the content may not shrink, so blanks make up the difference: "10" replaced by "5"
    // in a code page 1252 file is written as "5 ", and reading trims the blank.
    std::optional<std::string> bytes = ini::WriteValue(old_bytes, entry.section, entry.key, entry.value,
                                                       in_place ? ini::Length::kNeverShorter : ini::Length::kAsWritten);
    if (!bytes) entry.refusal = ContentRefusal(old_bytes);
    return bytes;
  };
  file::WriteOptions options;
  options.flush_to_disk = flush_ == DiskFlush::kOn;
  options.lock_wait = lock_wait_;
  // Done before this write makes a temporary file of its own. A false result leaves the flag down,
  // so the next write tries again.
  if (!swept_) swept_ = file::SweepTemporaries(path);
  const std::optional<file::WriteFailure> failure = file::WriteFile(path, rewrite, options);
  if (!failure) return;
  std::string message = "Impossible d'écrire dans " + path;
  // The reason is built apart from the message: if that throws, the message still names the file.
  try {
    message += " : " + ReasonOf(*failure, entry.refusal);
  } catch (...) {
    // (a lack of memory) the message without its reason
  }
  throw EIniFileException(message);
}

// There is no data to write out here; whatever the path, this only makes the next write sweep
// again.
void IniProfile::Flush(const std::string&) { swept_ = false; }

}  // namespace vantoril
