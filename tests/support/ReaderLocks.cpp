/*
 * Forks a child that takes both locks and then blocks on a pipe, keeping them until the destructor
 * closes the other end. A second pipe carries one byte back once both locks are held, so the
 * constructor returns with the outcome known.
 */
#include "tests/support/ReaderLocks.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantoril::testing {

ReaderLocks::ReaderLocks(const std::string& path, uid_t reader, int flock_operation) {
  int ready[2];
  if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
  child_ = ::fork();
  if (child_ == 0) {
    ::close(ready[0]);
    ::close(release_[1]);
    // The user id must change last: after setuid the process may no longer change its groups.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(reader) != 0 || ::setuid(reader) != 0)) {
      ::_exit(2);
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    // l_start and l_len stay zero, which means from the start to the end of the file, however far
    // it grows.
    struct flock shared {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    if (fd < 0 || ::flock(fd, flock_operation) != 0 || ::fcntl(fd, F_OFD_SETLK, &shared) != 0) ::_exit(3);
    if (::write(ready[1], "x", 1) != 1) ::_exit(4);
    char byte;
    (void)::read(release_[0], &byte, 1);  // until the pipe closes
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release_[0]);
  char byte;
  // If the child exits early, its end of the pipe closes and read returns 0, so held_ is false.
  held_ = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
}

ReaderLocks::~ReaderLocks() {
  ::close(release_[1]);
  if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

}  // namespace vantoril::testing
