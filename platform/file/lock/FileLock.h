#pragma once
// The writers' locks of the settings file.
//
// The writers' mark (WriterMark): an extended attribute on the settings
// file itself, made only where none is (one call of the system, which no
// other writer can split), and which only someone who may write the file can
// make or remove. Every writer of the file, of whatever user, takes turns
// through it, and a reader cannot stand in their way, whatever locks it
// holds: it may only look at the mark. A mark whose writer is gone (killed
// in the middle of a write) is taken away by the next writer. Readers wait
// a moment while a mark is on the file.
//
// The user's lock (UserLock), where the file system keeps no such
// attributes: the copies of the program that one user runs take turns on a
// file through a lock file in a folder that only this user may open or
// write (the session's runtime folder, else the user's home folder when
// nobody else may write it, else a folder of the user's own in /tmp), one
// byte of it standing for each settings file (by its device and inode, as
// the lock on the file itself), so that nobody else can hold that lock.
//
// The file's lock: a writer also holds an exclusive lock that only a
// descriptor open for writing can take (an open-file-description write lock
// over the whole file), so that writers of older copies take turns with it
// too. Someone who can only read the file can hold nothing but a shared lock
// there: that never delays a writer, which then writes under the mark (or
// the user's lock) alone. Readers take no lock on the file; they only wait a
// moment while a writer holds one.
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

// The writers' mark on the open file `fd` (open for writing), held from its
// making until its end.
class WriterMark {
 public:
  enum class State {
    kHeld,  // this writer's mark is on the file
    kNone,  // the file can carry no mark (its file system keeps no such attributes)
    kBusy,  // another writer's mark was still there at the deadline
  };
  WriterMark(int fd, SteadyClock::time_point deadline);
  ~WriterMark();
  WriterMark(const WriterMark&) = delete;
  WriterMark& operator=(const WriterMark&) = delete;
  State state() const { return state_; }

 private:
  int fd_;
  State state_ = State::kNone;
};

// Waits until no live writer's mark is on the open file `fd`, at most until
// `deadline`. False when the file can carry no mark (the user's lock serves
// instead).
bool WaitForMark(int fd, SteadyClock::time_point deadline);

}  // namespace vantoril::file
