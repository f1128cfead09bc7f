/*
 * Takes locks from several descriptors inside one process and checks who gets them. File locks
 * belong to the opened descriptor, and UserLock works beside them on a file's identity. Deadlines
 * that have already passed make a conflict show up as an answer instead of a wait.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/file/lock/FileLock.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vantoril::file {
namespace {

using testing::TempFolder;
using testing::WriteBytes;

// A deadline that has passed: the locks answer at once.
SteadyClock::time_point Now() { return SteadyClock::now(); }

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteBytes(path_, "[S]\n"); }
  // Each call opens the file anew, which lets two descriptors of this one process conflict; a lock
  // owned by the process as a whole would not.
  Fd Open(int flags) const { return Fd(::open(path_.c_str(), flags | O_CLOEXEC)); }

  // Must be declared before path_, whose initialiser uses it.
  TempFolder folder_;
  const std::string path_ = folder_ / "f.ini";
};

TEST_F(FileLockTest, AWriterWaitsForAnother) {
  const Fd first = Open(O_RDWR), second = Open(O_RDWR);
  ASSERT_EQ(LockForWriting(first.get(), Now()), Locked::kYes);
  EXPECT_EQ(LockForWriting(second.get(), Now()), Locked::kNo);
  EXPECT_EQ(LockForWriting(first.get(), Now()), Locked::kYes);  // its own lock again
}

TEST_F(FileLockTest, TheLockGoesWithItsDescriptor) {
  // Opened before the first lock is taken, so its success at the end comes from the lock's release
  // and not from a later opening.
  const Fd second = Open(O_RDWR);
  {
    const Fd first = Open(O_RDWR);
    ASSERT_EQ(LockForWriting(first.get(), Now()), Locked::kYes);
  }
  EXPECT_EQ(LockForWriting(second.get(), Now()), Locked::kYes);
}

TEST_F(FileLockTest, AReadersSharedLockLetsTheWriterWriteWithoutIt) {
  const Fd reader = Open(O_RDONLY), writer = Open(O_RDWR);
  // With start and length left at zero the shared lock covers the whole file, however it grows.
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(reader.get(), F_OFD_SETLK, &shared), 0);
  // Readers do not stop a writer, but it is told that it holds no exclusive lock.
  EXPECT_EQ(LockForWriting(writer.get(), Now()), Locked::kReadersOnly);
  WaitForWriters(reader.get(), Now() + std::chrono::seconds(5));  // returns at once: no writer
}

TEST_F(FileLockTest, TheUsersCopiesTakeTurnsOnOneFileOnly) {
  struct stat file {
  }, other{};
  ASSERT_EQ(::stat(path_.c_str(), &file), 0);
  WriteBytes(folder_ / "g.ini", "");
  ASSERT_EQ(::stat((folder_ / "g.ini").c_str(), &other), 0);
  // Stays alive to the end of the test, since its destruction would free the lock the next checks
  // expect to be busy.
  const UserLock writing(UserLock::Kind::kWriting, file, Now());
  if (writing.state() == UserLock::State::kNowhere) GTEST_SKIP() << "no folder of the user's own for the lock";
  ASSERT_EQ(writing.state(), UserLock::State::kHeld);
  // A held writing lock turns away both kinds for the same file, while g.ini, a different file,
  // can be locked at the same time.
  EXPECT_EQ(UserLock(UserLock::Kind::kWriting, file, Now()).state(), UserLock::State::kBusy);
  EXPECT_EQ(UserLock(UserLock::Kind::kReading, file, Now()).state(), UserLock::State::kBusy);
  EXPECT_EQ(UserLock(UserLock::Kind::kWriting, other, Now()).state(), UserLock::State::kHeld);
}

}  // namespace
}  // namespace vantoril::file
