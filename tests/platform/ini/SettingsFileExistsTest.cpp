/*
 * Checks which paths count as an existing settings file. Each test makes a real file in a fresh
 * folder, then changes one thing at a time, its date or the owners around a link, and asks again.
 * The steps build on each other, so their order matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/ini/SettingsFileExists.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vantoril {
namespace {

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime work out whether summer time applies, so the hour given is the
  // local wall-clock hour.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(SettingsFileExistsTest, OnlyRegularFilesDatedFrom1980To2107) {
  testing::TempFolder folder;
  const std::string file = folder / "app.ini";
  testing::WriteBytes(file, "[TForm1]\n");
  auto stamp = [&](std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  stamp(LocalTime(1980, 1, 1, 0, 0, 0));
  EXPECT_TRUE(SettingsFileExists(file));
  stamp(LocalTime(2031, 6, 1, 12, 0, 0));
  EXPECT_TRUE(SettingsFileExists(file));
  stamp(LocalTime(2107, 12, 31, 23, 59, 59));
  EXPECT_TRUE(SettingsFileExists(file));
  stamp(LocalTime(2108, 1, 1, 0, 0, 0));  // past the last year a DOS date holds
  EXPECT_FALSE(SettingsFileExists(file));
  stamp(LocalTime(1979, 12, 31, 23, 59, 59));
  EXPECT_FALSE(SettingsFileExists(file));
  // The epoch falls in 1970, or late 1969 in zones west of Greenwich, before 1980 either way.
  stamp(0);
  EXPECT_FALSE(SettingsFileExists(file));

  EXPECT_FALSE(SettingsFileExists(folder / "missing.ini"));
  ASSERT_EQ(::mkdir((folder / "dir.ini").c_str(), 0755), 0);
  EXPECT_FALSE(SettingsFileExists(folder / "dir.ini"));
}

TEST(SettingsFileExistsTest, ALinkCountsOnlyWhereTheLinkRuleFollowsIt) {
  testing::TempFolder folder;
  const std::string real = folder / "real.ini";
  testing::WriteBytes(real, "[TForm1]\n");
  const std::string link = folder / "app.ini";
  ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);
  EXPECT_TRUE(SettingsFileExists(link));  // the user's own link
  // The skip leaves the test here, so the ownership checks below run only as root.
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another owner needs root to make";
  // lchown changes the link itself; chown would follow it and change real.ini instead.
  ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);  // as if another user planted it
  EXPECT_FALSE(SettingsFileExists(link));
  ASSERT_EQ(::chown(folder.path().c_str(), 4242, 4242), 0);  // unless he owns the folder
  EXPECT_TRUE(SettingsFileExists(link));
}

}  // namespace
}  // namespace vantoril
