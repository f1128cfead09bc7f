/*
 * Checks how the program finds its own path and which settings files count as present. The path
 * tests compare the answer with the kernel's link to the running binary, then start a copy of this
 * binary in a folder too deep to name. That copy is steered by an environment variable and answers
 * through a pipe during static initialisation. The settings tests vary the date, kind and
 * ownership of real files.
 */
#include "platform/ini/ExecutablePath.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <ctime>
#include <string>

#include "tests/DeepFolder.h"
#include "tests/platform/IniTestFolder.h"

namespace vantoril {
namespace {

constexpr char kReportOnly[] = "VANTORIL_REPORT_EXECUTABLE_PATH";

// A copy of this program started by the test below only reports what
// ExecutablePath gives, and ends before any test runs.
const bool kReportedOnly = [] {
  if (std::getenv(kReportOnly) == nullptr) return false;
  try {
    std::printf("path %s\n", ExecutablePath().c_str());
  } catch (const EExecutablePath& e) {
    std::printf("error %s\n", e.what());
  }
  // _Exit does not flush stdio buffers, and text for a pipe would still be sitting in one.
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST(ExecutablePath, IsThisTestProgramsRealPath) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // The expected name is that of the built test program, so renaming the target means changing it
  // here.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "ExecutablePathTest");
  struct stat mine {}, named {};
  ASSERT_EQ(::stat("/proc/self/exe", &mine), 0);
  ASSERT_EQ(::stat(path.c_str(), &named), 0);
  EXPECT_EQ(mine.st_ino, named.st_ino);
}

TEST(ExecutablePath, LongerThanTheSystemLimitGivesOneFrenchMessage) {
  testing::TempFolder base;
  // 4200 bytes put the folder alone past the 4096-byte limit, whatever the temporary folder's own
  // length.
  const testing::DeepFolder deep(base.path(), 4200);
  ASSERT_GT(deep.length(), 4096u);
  deep.CopyInto("/proc/self/exe", "copy", 0755);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], 1);
    // The folder is entered by descriptor because its path is too long for a system call to
    // accept. The copy is then started by a short relative name. Exit codes 126 and 127 tell which
    // of these steps failed.
    if (::fchdir(deep.fd()) != 0) ::_exit(126);
    ::setenv(kReportOnly, "1", 1);
    ::execl("./copy", "copy", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string report;
  char buffer[1024];
  // Reading ends when the child exits, since the parent has already closed its own writing end.
  // Draining the pipe before waitpid also keeps the child from blocking on a full one.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report,
            "error Le chemin de ce programme dépasse la longueur que le système permet (4096 octets) : "
            "les réglages ne seront ni lus ni enregistrés\n");
}

// Builds the instant in local time, the zone in which the year limits are meant. tm counts years
// from 1900 and months from 0, so December 2107 is 207 and 11; tm_isdst = -1 lets mktime work out
// daylight saving.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(SettingsFileExists, OnlyRegularFilesDatedFrom1980To2107) {
  testing::TempFolder folder;
  const std::string file = folder / "app.ini";
  testing::WriteBytes(file, "[TForm1]\n");
  // Sets access and modification time alike. A failed ASSERT here leaves only the lambda, not the
  // test.
  auto stamp = [&](std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  // Both ends are inclusive: the first second of 1980 and the last of 2107 count, and the seconds
  // just outside them do not.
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
  stamp(0);
  EXPECT_FALSE(SettingsFileExists(file));

  EXPECT_FALSE(SettingsFileExists(folder / "missing.ini"));
  ASSERT_EQ(::mkdir((folder / "dir.ini").c_str(), 0755), 0);
  EXPECT_FALSE(SettingsFileExists(folder / "dir.ini"));
}

TEST(SettingsFileExists, ALinkCountsOnlyWhereTheLinkRuleFollowsIt) {
  testing::TempFolder folder;
  const std::string real = folder / "real.ini";
  testing::WriteBytes(real, "[TForm1]\n");
  const std::string link = folder / "app.ini";
  ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);
  EXPECT_TRUE(SettingsFileExists(link));  // the user's own link
  // The check above needs no privileges, so it has already run when the rest is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another owner needs root to make";
  // lchown changes the link itself; chown would follow it and alter real.ini instead.
  ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);  // as if another user planted it
  EXPECT_FALSE(SettingsFileExists(link));
  ASSERT_EQ(::chown(folder.path().c_str(), 4242, 4242), 0);  // unless he owns the folder
  EXPECT_TRUE(SettingsFileExists(link));
}

}  // namespace
}  // namespace vantoril
