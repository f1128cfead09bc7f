/*
 * Exercises temporary files on a real file system, with a fresh folder for each test. A
 * TemporaryFile is made through an open folder descriptor, filled through its own descriptor, then
 * either placed under the final name or removed when its owner goes out of scope. The sweep is run
 * over a mix of leftover, lookalike and still running names.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/file/replace/TemporaryFiles.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vantoril::file {
namespace {

using testing::Exists;
using testing::NamesStartingWith;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

Fd OpenFolder(const TempFolder& folder) {
  return Fd(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TEST(TemporaryFilesTest, ANameOfItsOwnBesideTheFile) {
  EXPECT_EQ(TemporaryPrefixFor("Vantoril.ini"), ".Vantoril.ini.vantoril-tmp");
  const TempFolder folder;
  const Fd dir = OpenFolder(folder);
  const TemporaryFile a(dir.get(), "f.ini", 0600), b(dir.get(), "f.ini", 0600);
  ASSERT_GE(a.fd(), 0);
  ASSERT_GE(b.fd(), 0);
  EXPECT_NE(a.name(), b.name());
  for (const std::string& name : {a.name(), b.name()}) {
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind(".f.ini.vantoril-tmp.", 0), 0u) << name;
    // 20 characters of prefix and 12 of suffix make 32.
    EXPECT_EQ(name.size(), std::string(".f.ini.vantoril-tmp.").size() + 12) << name;
  }
}

TEST(TemporaryFilesTest, GoesWithItsOwnerUnlessPlaced) {
  const TempFolder folder;
  const Fd dir = OpenFolder(folder);
  {
    const TemporaryFile dropped(dir.get(), "f.ini", 0600);
    ASSERT_TRUE(Exists(folder / dropped.name()));
  }
  EXPECT_TRUE(NamesStartingWith(folder.path(), ".f.ini").empty());
  {
    TemporaryFile placed(dir.get(), "f.ini", 0600);
    ASSERT_EQ(::write(placed.fd(), "new", 3), 3);
    EXPECT_EQ(placed.PlaceAsNew("f.ini"), TemporaryFile::Placed::kYes);
  }
  EXPECT_EQ(ReadBytes(folder / "f.ini"), "new");
  // "f.ini" has no leading dot, so only a temporary name left behind would match.
  EXPECT_TRUE(NamesStartingWith(folder.path(), ".f.ini").empty());
}

TEST(TemporaryFilesTest, PlacedAsNewNeverOverAFileButOverItOnRequest) {
  const TempFolder folder;
  WriteBytes(folder / "f.ini", "old");
  const Fd dir = OpenFolder(folder);
  TemporaryFile temporary(dir.get(), "f.ini", 0600);
  ASSERT_EQ(::write(temporary.fd(), "new", 3), 3);
  EXPECT_EQ(temporary.PlaceAsNew("f.ini"), TemporaryFile::Placed::kTaken);
  EXPECT_EQ(ReadBytes(folder / "f.ini"), "old");
  // The refused attempt must leave the temporary file and its content intact, because the same
  // object is placed here.
  EXPECT_TRUE(temporary.PlaceOver("f.ini"));
  EXPECT_EQ(ReadBytes(folder / "f.ini"), "new");
}

TEST(TemporaryFilesTest, TheSweepTakesOnlyWhatKilledWritesLeft) {
  const TempFolder folder;
  const std::string prefix = TemporaryPrefixFor("f.ini");
  WriteBytes(folder / (prefix + ".0123456789ab"), "left by a killed write");
  // This suffix also has 12 characters, so its length alone cannot tell it from a real one.
  WriteBytes(folder / (prefix + ".not-a-suffix"), "someone else's");
  WriteBytes(folder / "g.ini", "another file");
  const Fd dir = OpenFolder(folder);
  const TemporaryFile running(dir.get(), "f.ini", 0600);  // holds its lock
  ASSERT_TRUE(SweepTemporaries(folder / "f.ini"));
  EXPECT_FALSE(Exists(folder / (prefix + ".0123456789ab")));
  EXPECT_TRUE(Exists(folder / (prefix + ".not-a-suffix")));
  EXPECT_TRUE(Exists(folder / running.name()));
  EXPECT_TRUE(Exists(folder / "g.ini"));
  // A folder that does not exist is reported as false, not thrown.
  EXPECT_FALSE(SweepTemporaries(folder / "missing/f.ini"));
}

}  // namespace
}  // namespace vantoril::file
