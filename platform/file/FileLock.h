#pragma once
// The writers' locks of the settings file.
//
// The user's lock (UserLock): the copies of the program that one user runs
// take turns on a file through a lock file in a folder that only this user
// may open (the session's runtime folder, else a folder of the user's own in
// /tmp), one byte of it standing for each settings file (by its device and
// inode, as the lock on the file itself), so that nobody else can hold that
// lock: a write of one copy never meets
// another copy's half-done write, whatever locks other users hold on the
// settings file itself.
//
// The file's lock: a writer also holds an exclusive lock that only a
// descriptor open for writing can take (an open-file-description write lock
// over the whole file), so that writers of other users who may write the
// file take turns with it. Someone who can only read the file can hold
// nothing but a shared lock there: that never delays a writer, which then
// writes under the user's lock alone. Readers take no lock on the file; they
// only wait a moment while a writer holds one.
#include <sys/stat.h>

#include <chrono>

#include "platform/file/FileIo.h"

namespace vantoril::file {

using SteadyClock = std::chrono::steady_clock;

enum class Locked {
  kYes,          // the lock is held (or the file system knows no locks)
  kReadersOnly,  // only holders of shared locks stand in the way: write without it
  kNo,           // a writer still held it at the deadline
};

// Takes the writers' lock on `fd` (open for writing), waiting for another
// writer until `deadline`. The lock goes with the descriptor.
Locked LockForWriting(int fd, SteadyClock::time_point deadline);

// The user's lock, held from its making until its end.
class UserLock {
 public:
  enum class State {
    kHeld,     // held (shared for a reader, exclusive for a writer)
    kNowhere,  // the user has no folder of his own for it: not held
    kBusy,     // another copy of the user's still held it at the deadline
  };
  enum class Kind { kReading, kWriting };
  // Takes the lock for the file whose status is `file`, waiting for the
  // user's other copies until `deadline`.
  UserLock(Kind kind, const struct stat& file, SteadyClock::time_point deadline);
  State state() const { return state_; }

 private:
  Fd fd_;
  State state_ = State::kNowhere;
};

// Waits until no writer holds its lock on `fd`, at most until `deadline`;
// takes no lock itself.
void WaitForWriters(int fd, SteadyClock::time_point deadline);

}  // namespace vantoril::file
