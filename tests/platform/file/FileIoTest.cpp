/*
 * Exercises the low-level file helpers on real files in temporary folders: bounded reading,
 * writing at an offset, descriptor ownership, file identity and link targets. Most tests open
 * through one helper that hands the descriptor to an owning Fd, so closing follows scope.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file/FileIo.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vantoril::file {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The mode matters only with O_CREAT, which no caller here passes; the files are written
// beforehand.
Fd OpenFile(const std::string& path, int flags) { return Fd(::open(path.c_str(), flags | O_CLOEXEC, 0600)); }

// The limit is inclusive: ten bytes pass with a limit of 10 and are too large for 9. The content
// is not compared after a refusal, so callers should not rely on it.
TEST(FileIoTest, ReadAllStopsAtItsLimit) {
  const TempFolder folder;
  WriteBytes(folder / "f", "0123456789");
  const Fd fd = OpenFile(folder / "f", O_RDONLY);
  struct stat st {};
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  struct Case {
    std::size_t limit;
    ReadResult result;
    std::string content;
  };
  for (const Case& c : {Case{10, ReadResult::kOk, "0123456789"}, Case{64, ReadResult::kOk, "0123456789"},
                        Case{9, ReadResult::kTooLarge, ""}}) {
    std::string content;
    EXPECT_EQ(ReadAll(fd.get(), st, c.limit, content), c.result) << c.limit;
    if (c.result == ReadResult::kOk) EXPECT_EQ(content, c.content);
  }
}

// Writing four bytes at offset 4 of a six-byte file replaces "ef" and extends the file to eight
// bytes, leaving "abcd" untouched.
TEST(FileIoTest, WriteAllAtWritesFromItsOffset) {
  const TempFolder folder;
  WriteBytes(folder / "f", "abcdef");
  {
    const Fd fd = OpenFile(folder / "f", O_WRONLY);
    ASSERT_TRUE(WriteAllAt(fd.get(), "XYZW", 4));
  }
  EXPECT_EQ(ReadBytes(folder / "f"), "abcdXYZW");
}

TEST(FileIoTest, TheFdClosesWithItsOwnerAndMovesOn) {
  const TempFolder folder;
  WriteBytes(folder / "f", "x");
  int raw = -1;
  {
    Fd first = OpenFile(folder / "f", O_RDONLY);
    raw = first.get();
    // The number stays the same and only its owner changes, so leaving the scope closes it once,
    // through second.
    const Fd second = std::move(first);
    EXPECT_EQ(first.get(), -1);  // NOLINT(bugprone-use-after-move): a moved-from Fd owns nothing
    EXPECT_EQ(second.get(), raw);
    EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC);
  }
  // fcntl fails on a closed number. Nothing may be opened between the end of the scope and this
  // line, or the number could be in use again.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

// Identity comes from the inode, not the content: the hard link shares it with a, while the copy
// has equal bytes but an inode of its own.
TEST(FileIoTest, SameFileTellsHardLinksFromCopies) {
  const TempFolder folder;
  WriteBytes(folder / "a", "x");
  WriteBytes(folder / "copy", "x");
  ASSERT_EQ(::link((folder / "a").c_str(), (folder / "link").c_str()), 0);
  struct stat a {
  }, link{}, copy{};
  ASSERT_EQ(::stat((folder / "a").c_str(), &a), 0);
  ASSERT_EQ(::stat((folder / "link").c_str(), &link), 0);
  ASSERT_EQ(::stat((folder / "copy").c_str(), &copy), 0);
  EXPECT_TRUE(SameFile(a, link));
  EXPECT_FALSE(SameFile(a, copy));
}

TEST(FileIoTest, ReadLinkReadsTargetsOfAnyLength) {
  const TempFolder folder;
  const Fd dir = OpenFile(folder.path(), O_RDONLY | O_DIRECTORY);
  // A link target is plain text that need not exist, so 3000 characters are allowed although no
  // single file name could be that long. The old link is removed first because symlink refuses an
  // existing name.
  for (const std::string& target : {std::string("short"), std::string(3000, 'a')}) {
    ::unlink((folder / "l").c_str());
    ASSERT_EQ(::symlink(target.c_str(), (folder / "l").c_str()), 0);
    EXPECT_EQ(ReadLink(dir.get(), "l"), target);
  }
  EXPECT_EQ(ReadLink(dir.get(), "missing"), std::nullopt);
}

}  // namespace
}  // namespace vantoril::file
