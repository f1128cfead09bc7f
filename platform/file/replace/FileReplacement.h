#pragma once
// The settings file on disk, read and written so that a crash, a kill or a
// full disk leaves it old or new, never torn.
//
// Calling sequence:
//   1. SweepTemporaries(path) (TemporaryFiles.h) before the first write of
//      a session, and again after a flush: it removes the temporary files
//      that killed writes left beside the file.
//   2. ReadFile(path) for a read, WriteFile(path, rewrite, options) for a
//      write, in any order and number. Each call finds the file anew, so
//      other programs may read and write it in between; a write hands the
//      old content (none for a new file) to `rewrite`, under the writers'
//      lock on an existing file.
//   3. WriteFile returns nothing when the file was written, or the reason
//      why it was not; the caller tells the user. WriteFile and
//      SweepTemporaries throw nothing; ReadFile only what memory allocation
//      throws.
//
// Where it writes:
//   * a symbolic link (at the path, and at each further hop) is followed only
//     under the link rule of LinkRules.h, so that a link planted by
//     someone else leads nowhere: the write is refused and nothing is written
//     anywhere; in the same way a file that someone else planted in a
//     shared sticky folder is not used (the file rule of LinkRules.h);
//   * only a regular file is written, and only one that the user may write;
//     a file without any write permission bit stays untouched even for root;
//     another user's file that the user may not write is left exactly as it
//     is (never replaced by a file of the user's, which would change who may
//     read it), and the failure names its owner.
// How it writes (Way), under the writers' locks (FileLock.h: the writers'
// mark on the file, which only its writers can make, or where the file can
// carry none the user's own lock, which nobody else can hold; and the lock
// on the file; a lock held longer than the lock wait makes the write fail;
// someone who can only read the file delays nothing):
//   * kNewFile, where there is no file: the content goes to a new temporary
//     file, is flushed, and takes the name, but never over a file that
//     another writer made meanwhile (that one is then written as below); in
//     an append-only folder, where no name can be taken back, the file is
//     made under its own name and written there;
//   * kReplace, normally: the new content goes to a new temporary file
//     beside the file (a name no file has, made for this write alone), with
//     the file's owner, group and mode, is flushed, and is renamed over the
//     file: a kill leaves the old or the new file;
//   * kInPlace: the file is rewritten in place (written from the changed
//     byte to the end in one write, never shorter, then flushed) when the
//     folder cannot take a new file but the file itself may be written, when
//     the folder is append-only (its names can be neither renamed over nor
//     removed, so a temporary file is never made there), when the file
//     cannot be replaced (a file mounted on its own), and whenever the
//     renamed file would not keep the file's owner, group, mode, extended
//     attributes (ACLs) or other hard links. A rewrite that would not go out
//     whole (a full disk, the file size limit) is not started, or is undone.
// Each write makes the process ignore SIGXFSZ, so that a file size limit
// (ulimit -f) fails a write like a full disk instead of ending the program.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantoril::file {

// A file of up to 16 MiB is read and stays storable: a write may take it
// up to kMaxFileSize, which leaves 1 MiB of room for the program's own
// entries. A larger file is none that this program made: it reads as an
// empty one, and a write to it (or one that would take a file past that
// size) is refused (kTooLarge).
inline constexpr std::size_t kStorableFileSize = std::size_t{16} << 20;
inline constexpr std::size_t kMaxFileSize = kStorableFileSize + (std::size_t{1} << 20);

// The ways of a write, as described above.
enum class Way { kNewFile, kReplace, kInPlace };

// The bytes of the file that `path` leads to: only a regular file of at
// most kMaxFileSize bytes is read, so a read never blocks on a pipe or a
// device and never takes more memory than that. Waits a moment for a writer
// that rewrites the file in place. Nothing when there is no such file or it
// cannot be read. Throws only what memory allocation throws.
std::optional<std::string> ReadFile(const std::string& path);

// What a write makes of the file's content: the new bytes for the old ones
// (empty for a new file), or nothing when the content cannot be written
// (the write is then refused). `in_place`: the new bytes must not be
// shorter than the old.
using Rewrite = std::function<std::optional<std::string>(std::string_view old_bytes, bool in_place)>;

struct WriteOptions {
  // Whether the data is flushed to the disk before the write returns.
  bool flush_to_disk = true;
  // How long the write waits for another writer's lock on the file.
  std::chrono::milliseconds lock_wait{5000};
};

// Why a write did not take place.
struct WriteFailure {
  enum class Reason {
    kSystem,             // a call of the system failed: `error` tells why (0: it cannot be told)
    kNoFolder,           // the folder that would hold the file does not exist
    kFolderForbids,      // the user may not add a file to that folder
    kRefusedLink,        // a link or file that another user put on the way (LinkRules.h)
    kNotAFile,           // something else than a regular file stands there
    kReadOnly,           // the user's own file, without permission to write it
    kOwnerForbidsWrite,  // another user's file, which this user may not modify: `owner`, `removable`
    kLocked,             // another writer held the file longer than the lock wait
    kTooLarge,           // the file is, or would become, larger than kMaxFileSize
    kContent,            // the rewrite refused the content (it knows why)
  };
  Reason reason = Reason::kSystem;
  int error = 0;           // the system's error number, for kSystem
  uid_t owner = 0;         // the file's owner, for kOwnerForbidsWrite
  bool removable = false;  // whether the user may remove that file, for kOwnerForbidsWrite
};

// Writes the file that `path` leads to, as described above. Nothing when
// the file was written.
std::optional<WriteFailure> WriteFile(const std::string& path, const Rewrite& rewrite, const WriteOptions& options);

}  // namespace vantoril::file
