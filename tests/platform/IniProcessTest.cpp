// Writers in other processes: killed in the middle of a store, or writing
// the same file at the same time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "platform/ini/IniProfile.h"
#include "tests/platform/IniTestFolder.h"

namespace vantoril {
namespace {

using testing::NamesStartingWith;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The value a writer stores in its n-th round: long enough that a write
// takes a while, and recognisable whole.
std::string RoundValue(int n) {
  return std::to_string(n) + ":" + std::string(1500 + n % 300, static_cast<char>('a' + n % 26));
}

std::string Initial() {
  std::string content = "; written by hand\r\n";
  for (int s = 0; s < 50; ++s) {
    content += "[Section" + std::to_string(s) + "]\r\nKey=" + std::string(100, 'k') + "\r\n\r\n";
  }
  return content + "[TForm1]\r\nValue=" + RoundValue(0) + "\r\nAfter=1\r\n";
}

TEST(IniProfileCrash, AKilledStoreLeavesTheOldOrTheNewFileWhole) {
  const unsigned seed = 1987;
  std::printf("crash seed: %u\n", seed);
  std::mt19937 random(seed);
  TempFolder folder;
  const std::string path = folder / "app.ini";
  const std::string temporaries = IniProfile::TemporaryPrefixFor("app.ini");
  const std::string initial = Initial();
  WriteBytes(path, initial);
  int leftovers = 0;

  for (int kill_round = 0; kill_round < 40; ++kill_round) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      IniProfile profile;
      for (int n = 1;; ++n) {
        try {
          profile.WriteEntry(path, "TForm1", "Value", RoundValue(n));
        } catch (...) {
          ::_exit(3);
        }
        if (::write(progress[1], "x", 1) != 1) ::_exit(4);
      }
    }
    ::close(progress[1]);
    // Let it finish a few stores, then strike somewhere inside the next one.
    char byte;
    for (int i = 1 + static_cast<int>(random() % 3); i > 0; --i) ASSERT_EQ(::read(progress[0], &byte, 1), 1);
    for (unsigned spin = random() % 400000; spin > 0; --spin) asm volatile("");
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;

    // Whole: exactly the initial file with one complete value in place.
    const std::string now = ReadBytes(path);
    const std::optional<std::string> value = ini::FindValue(now, "TForm1", "Value");
    ASSERT_TRUE(value.has_value()) << "round " << kill_round;
    const int n = std::stoi(*value);
    EXPECT_EQ(*value, RoundValue(n));
    EXPECT_EQ(now, ini::WithEntry(initial, "TForm1", "Value", RoundValue(n))) << "round " << kill_round;

    // The next write takes over whatever the killed one left behind.
    if (!NamesStartingWith(folder.path(), temporaries).empty()) ++leftovers;
    IniProfile profile;
    profile.WriteEntry(path, "TForm1", "Value", RoundValue(0));
    EXPECT_TRUE(NamesStartingWith(folder.path(), temporaries).empty());
    ASSERT_EQ(ReadBytes(path), initial);
  }
  std::printf("kills that left a temporary file behind: %d of 40\n", leftovers);
}

// Two processes store into one file at once, each its own keys and both the
// same shared keys.
TEST(IniProfileConcurrency, TwoWritersLoseNothingAndMixNoLines) {
  TempFolder folder;
  const std::string path = folder / "app.ini";
  constexpr int kRounds = 60;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      ::close(start[1]);
      char go;
      if (::read(start[0], &go, 1) != 0) ::_exit(5);  // wait until the pipe closes
      const std::string me = w == 0 ? "A" : "B";
      IniProfile profile(IniProfile::DiskFlush::kOffForBenchmarkOnly);
      try {
        for (int i = 0; i < kRounds; ++i) {
          profile.WriteEntry(path, "TForm1", me + std::to_string(i), me + "-value-" + std::to_string(i));
          profile.WriteEntry(path, "TForm1", "Shared" + std::to_string(i % 5), me + "-shared-" + std::to_string(i));
        }
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
  }
  ::close(start[0]);
  ::close(start[1]);  // both start now
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  const std::string content = ReadBytes(path);
  IniProfile profile;
  for (const std::string me : {"A", "B"}) {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(profile.ReadEntry(path, "TForm1", me + std::to_string(i), "lost"),
                me + "-value-" + std::to_string(i));
    }
  }
  for (int k = 0; k < 5; ++k) {
    // Each writer's last store of this key.
    const int last = kRounds - 5 + k;
    const std::string value = profile.ReadEntry(path, "TForm1", "Shared" + std::to_string(k), "lost");
    EXPECT_TRUE(value == "A-shared-" + std::to_string(last) || value == "B-shared-" + std::to_string(last))
        << value;
  }
  // Every line whole, each key once.
  std::set<std::string> keys;
  std::size_t begin = 0;
  int lines = 0;
  while (begin < content.size()) {
    const std::size_t end = content.find("\r\n", begin);
    ASSERT_NE(end, std::string::npos) << "unended line at " << begin;
    const std::string line = content.substr(begin, end - begin);
    begin = end + 2;
    if (lines++ == 0) {
      EXPECT_EQ(line, "[TForm1]");
      continue;
    }
    const std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_TRUE(keys.insert(line.substr(0, eq)).second) << "twice: " << line;
    EXPECT_EQ(line.find_first_of("[]\r\n"), std::string::npos) << line;
  }
  EXPECT_EQ(keys.size(), 2u * kRounds + 5);
}

}  // namespace
}  // namespace vantoril
