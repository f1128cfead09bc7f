#pragma once
// Where a path leads, and the plain reading of the file there.
//
// Link rule: a symbolic link, at the settings path and at each further hop,
// is followed only when its owner is the running user (effective user id) or
// the owner of the folder that holds it. That is the rule Linux applies in
// sticky world-writable folders (fs.protected_symlinks), applied everywhere:
// a link that someone else planted in a folder they may write leads nowhere,
// while a user's own link (dotfiles kept in a repository) keeps working.
// Links among the folders above the file are followed as the system follows
// them.
//
// File rule: in a sticky folder that anyone may write (as /tmp), a file
// that belongs neither to the running user nor to the folder's owner is not
// used: someone else put it there. That is the rule of fs.protected_regular,
// applied whatever the system's own setting.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/file/FileIo.h"
#include "platform/file/lock/FileLock.h"

namespace vantoril::file {

// The place a settings path leads to.
struct Landing {
  Fd folder;            // the folder that holds (or would hold) the file, opened as a path
  std::string name;     // the file's name in that folder
  bool exists = false;  // something that is not a symbolic link stands there
  struct stat st {};    // what stands there, when it exists
};

// Follows the links of `path` under the link rule, at most 40 of them.
// Nothing when a link or the file breaks its rule (errno 0), the links loop
// (ELOOP), a link names no file (an empty name, "." or "..": EINVAL), or a
// folder on the way cannot be opened (errno as the system set it).
std::optional<Landing> Land(const std::string& path);

// Opens what stands at the landing for reading, when it is the regular file
// that Land found there (never a pipe, device or link that appeared since),
// once no writer holds its lock (FileLock.h), or at most until `deadline`.
// No descriptor, with errno set, when it cannot be opened.
Fd OpenRegularForReading(const Landing& landing, SteadyClock::time_point deadline);

}  // namespace vantoril::file
