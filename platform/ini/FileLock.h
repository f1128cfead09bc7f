#pragma once
// The writers' lock on the settings file.
//
// A writer holds an exclusive lock that only a descriptor open for writing
// can take (an open-file-description write lock over the whole file), so
// only those who may write the file take turns through it. Someone who can
// only read the file can hold nothing but a shared lock: that never delays
// a writer, which then writes without the lock. Readers take no lock; they
// only wait a moment while a writer holds one.
#include <chrono>

namespace vantoril::ini {

using SteadyClock = std::chrono::steady_clock;

enum class Locked {
  kYes,          // the lock is held (or the file system knows no locks)
  kReadersOnly,  // only holders of shared locks stand in the way: write without it
  kNo,           // a writer still held it at the deadline
};

// Takes the writers' lock on `fd` (open for writing), waiting for another
// writer until `deadline`. The lock goes with the descriptor.
Locked LockForWriting(int fd, SteadyClock::time_point deadline);

// Waits until no writer holds its lock on `fd`, at most until `deadline`;
// takes no lock itself.
void WaitForWriters(int fd, SteadyClock::time_point deadline);

}  // namespace vantoril::ini
