/*
 * The program plays two parts. Run normally, it tests ExecutablePath on itself; started with the
 * report variable set, it prints the path or the error and exits. The second test uses that to run
 * a copy of itself from a folder too deep for a normal path and compares what the copy printed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/path/ExecutablePath.h"
#include "tests/support/DeepFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

namespace vantoril {
namespace {

constexpr char kReportOnly[] = "VANTORIL_REPORT_EXECUTABLE_PATH";

// A copy of this program started by the test below only reports what
// ExecutablePath gives, and ends before any test runs.
const bool kReportedOnly = [] {
  // This runs while the globals are initialised, ahead of main, so the variable alone decides
  // which part is played.
  if (std::getenv(kReportOnly) == nullptr) return false;
  try {
    std::printf("path %s\n", ExecutablePath().c_str());
  } catch (const EExecutablePath& e) {
    std::printf("error %s\n", e.what());
  }
  // _Exit need not flush stdio buffers, so without this the report could be lost.
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST(ExecutablePathTest, IsThisTestProgramsRealPath) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "ExecutablePathTest");
  struct stat mine {
  }, named{};
  ASSERT_EQ(::stat("/proc/self/exe", &mine), 0);
  ASSERT_EQ(::stat(path.c_str(), &named), 0);
  // stat follows /proc/self/exe to the running file, so equal inodes mean the path names that same
  // file.
  EXPECT_EQ(mine.st_ino, named.st_ino);
}

TEST(ExecutablePathTest, LongerThanTheSystemLimitGivesOneFrenchMessage) {
  testing::TempFolder base;
  const testing::DeepFolder deep(base.path(), 4200);
  ASSERT_GT(deep.length(), 4096u);
  deep.CopyInto("/proc/self/exe", "copy", 0755);
  testing::process::Environment env = testing::process::CurrentEnvironment();
  env.emplace(kReportOnly, "1");
  const testing::process::Result run =
      testing::process::Run({.argv = {"./copy"}, .env = env, .cwd_fd = deep.fd()}, std::chrono::seconds(60));
  // The copy exits with 0 even when it reports an error; the outcome is in its output.
  EXPECT_EQ(run.status, 0);
  const std::string& report = run.out;
  EXPECT_EQ(report,
            "error Le chemin de ce programme dépasse la longueur que le système permet (4096 octets) : "
            "les réglages ne seront ni lus ni enregistrés\n");
}

}  // namespace
}  // namespace vantoril
