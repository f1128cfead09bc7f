/*
 * Follows paths through symbolic links to a landing: an open folder, the final name in it and
 * whether a file is there. Success, a file yet to be created, and dead ends each have a test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file/links/LinkRules.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vantoril::file {
namespace {

using testing::TempFolder;
using testing::WriteBytes;

TEST(LinkRulesTest, TheUsersOwnLinksAreFollowedToTheFile) {
  const TempFolder folder;
  WriteBytes(folder / "target.ini", "[S]\n");
  ASSERT_EQ(::symlink("target.ini", (folder / "hop").c_str()), 0);
  // The first hop is absolute and the second relative, so both ways of resolving a target are
  // used; the landing carries the last name, not f.ini.
  ASSERT_EQ(::symlink((folder / "hop").c_str(), (folder / "f.ini").c_str()), 0);
  const std::optional<Landing> landing = Land(folder / "f.ini");
  ASSERT_TRUE(landing.has_value());
  EXPECT_EQ(landing->name, "target.ini");
  EXPECT_TRUE(landing->exists);
  EXPECT_TRUE(S_ISREG(landing->st.st_mode));
  const Fd file = OpenRegularForReading(*landing, SteadyClock::now());
  EXPECT_GE(file.get(), 0);
}

// A missing last component is still a landing, with the folder held open for creating the file.
TEST(LinkRulesTest, AMissingFileLandsInItsFolder) {
  const TempFolder folder;
  const std::optional<Landing> landing = Land(folder / "new.ini");
  ASSERT_TRUE(landing.has_value());
  EXPECT_EQ(landing->name, "new.ini");
  EXPECT_FALSE(landing->exists);
  EXPECT_GE(landing->folder.get(), 0);
}

TEST(LinkRulesTest, LoopsAndEmptyTargetsLeadNowhere) {
  const TempFolder folder;
  ASSERT_EQ(::symlink("b", (folder / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (folder / "b").c_str()), 0);
  ASSERT_EQ(::symlink(".", (folder / "dot").c_str()), 0);
  struct Case {
    std::string name;
    int error;
  };
  // The caller learns the cause from errno: two links pointing at each other give ELOOP, a target
  // of "." names no file and gives EINVAL, and a missing folder, unlike a missing file, gives
  // ENOENT.
  for (const Case& c : {Case{"a", ELOOP}, Case{"dot", EINVAL}, Case{"missing/f.ini", ENOENT}}) {
    errno = 0;
    EXPECT_EQ(Land(folder / c.name), std::nullopt) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
  }
}

}  // namespace
}  // namespace vantoril::file
