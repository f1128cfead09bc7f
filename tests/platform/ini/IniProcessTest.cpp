// Writers in other processes: killed in the middle of a store, or writing
// the same file at the same time, also while someone who may only read the
// file holds a lock on it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file/replace/TemporaryFiles.h"
#include "platform/ini/IniProfile.h"
#include "platform/ini/IniText.h"
#include "tests/support/Files.h"
#include "tests/support/ReaderLocks.h"
#include "tests/support/TempFolder.h"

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

// A writer in a child process that stores round after round, store(first),
// store(first + 1), ..., and reports each completed round with one byte.
class RoundWriter {
 public:
  RoundWriter(int first, const std::function<void(int)>& store) {
    if (::pipe(progress_) != 0) throw std::runtime_error("pipe failed");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
      ::close(progress_[0]);
      for (int n = first;; ++n) {
        try {
          store(n);
        } catch (...) {
          ::_exit(3);
        }
        if (::write(progress_[1], "x", 1) != 1) ::_exit(4);
      }
    }
    ::close(progress_[1]);
  }
  ~RoundWriter() {
    if (child_ > 0) Kill();
    ::close(progress_[0]);
  }
  RoundWriter(const RoundWriter&) = delete;
  RoundWriter& operator=(const RoundWriter&) = delete;

  // Waits until `rounds` more rounds have completed.
  bool WaitForRounds(int rounds) {
    char byte;
    for (; rounds > 0; --rounds, ++completed_)
      if (::read(progress_[0], &byte, 1) != 1) return false;
    return true;
  }
  // Kills the writer at once; true when the kill ended it (it did not stop
  // on its own).
  bool Kill() {
    ::kill(child_, SIGKILL);
    int status = 0;
    const bool waited = ::waitpid(child_, &status, 0) == child_;
    child_ = -1;
    char byte;
    while (::read(progress_[0], &byte, 1) == 1) ++completed_;
    return waited && WIFSIGNALED(status);
  }
  // The rounds it reported completed.
  int Completed() const { return completed_; }

 private:
  int progress_[2] = {-1, -1};
  pid_t child_ = -1;
  int completed_ = 0;
};

TEST(IniProcessTest, AKilledStoreLeavesTheOldOrTheNewFileWhole) {
  const unsigned seed = 1987;
  std::printf("crash seed: %u\n", seed);
  std::mt19937 random(seed);
  TempFolder folder;
  const std::string path = folder / "app.ini";
  const std::string temporaries = file::TemporaryPrefixFor("app.ini");
  const std::string initial = Initial();
  WriteBytes(path, initial);
  int leftovers = 0;

  for (int kill_round = 0; kill_round < 40; ++kill_round) {
    IniProfile writer_profile;  // the child's, one for all its rounds
    RoundWriter writer(1, [&](int n) { writer_profile.WriteEntry(path, "TForm1", "Value", RoundValue(n)); });
    // Let it finish a few stores, then strike somewhere inside the next one.
    ASSERT_TRUE(writer.WaitForRounds(1 + static_cast<int>(random() % 3)));
    for (unsigned spin = random() % 400000; spin > 0; --spin) asm volatile("");
    ASSERT_TRUE(writer.Kill()) << "the writer stopped on its own";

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

// --- Whole stores, killed -----------------------------------------------------

// The eleven keys of a store, in the order a store writes them.
const char* const kStoreKeys[] = {
    "FormVersion",       "Flags",   "ShowCmd", "PixelsPerInch",  "MinMaxPos(1024x768)",  "MinMaxPos",
    "NormPos(1024x768)", "NormPos", "Visible", "ComboBox1_Text", "RadioGroup1_ItemIndex"};
constexpr int kKeyCount = 11;

// The value a store of round n gives key number k: the round, and a length
// that changes from round to round, so that lines grow and shrink.
std::string StoreValue(int k, int n) {
  return std::to_string(n) + "," + std::string(static_cast<std::size_t>((n * 7 + k) % 13), '#');
}

void Store(IniProfile& profile, const std::string& path, int n) {
  for (int k = 0; k < kKeyCount; ++k) profile.WriteEntry(path, "TForm1", kStoreKeys[k], StoreValue(k, n));
  profile.Flush(path);
}

enum class Way { kReplaced, kInPlace };

struct KillCase {
  Way way;
  IniProfile::DiskFlush flush;
};

std::string PrintKillCase(const ::testing::TestParamInfo<KillCase>& info) {
  return info.param.way == Way::kReplaced ? "Replaced" : "InPlace";
}

class IniProcessTestStoreKill : public ::testing::TestWithParam<KillCase> {};

// A store killed at a random moment, 100 times: every entry is old or new,
// never torn, and the new ones are the first entries of the store; the
// whole file holds only whole lines. Prints what the kills left.
TEST_P(IniProcessTestStoreKill, EveryEntryOldOrNewNeverATornLine) {
  const KillCase& c = GetParam();
  const unsigned seed = 4711;
  std::printf("kill seed: %u\n", seed);
  std::mt19937 random(seed);
  TempFolder folder;
  const std::string path = folder / "app.ini";
  const std::string foreign = "; written by hand\r\n[Other]\r\nKey=" + std::string(200, 'k') + "\r\n\r\n";
  WriteBytes(path, foreign);
  // A second link makes every write go in place.
  if (c.way == Way::kInPlace) {
    ASSERT_EQ(::link(path.c_str(), (folder / "twin.ini").c_str()), 0);
  }
  {
    IniProfile profile(IniProfile::DiskFlush::kOff);
    Store(profile, path, 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  int last = 0;  // the round every entry holds
  int old_only = 0, new_only = 0, mixed = 0, leftovers = 0;
  std::map<int, int> new_entries;  // for the mixed ones: how many were new
  for (int kill_round = 0; kill_round < 100; ++kill_round) {
    SCOPED_TRACE("kill " + std::to_string(kill_round));
    IniProfile writer_profile(c.flush);  // the child's, one for all its rounds
    RoundWriter writer(last + 1, [&](int n) { Store(writer_profile, path, n); });
    // Let it finish a store or two, then strike at some point of the stores
    // that follow: the child stores without a pause, and the wait spans
    // several stores, so that the kill falls anywhere in one.
    ASSERT_TRUE(writer.WaitForRounds(1 + static_cast<int>(random() % 2)));
    const unsigned spins = c.flush == IniProfile::DiskFlush::kOn ? 300'000'000 : 20'000'000;
    for (unsigned spin = random() % spins; spin > 0; --spin) asm volatile("");
    ASSERT_TRUE(writer.Kill()) << "the writer stopped on its own";
    const int old_round = last + writer.Completed();  // the last store that completed

    // Every entry whole, of the last completed store or of the one killed,
    // the new ones first.
    const std::string now = ReadBytes(path);
    int first_old = kKeyCount;
    std::set<int> rounds;
    for (int k = 0; k < kKeyCount; ++k) {
      const std::optional<std::string> value = ini::FindValue(now, "TForm1", kStoreKeys[k]);
      ASSERT_TRUE(value.has_value()) << kStoreKeys[k];
      const int n = std::stoi(*value);
      ASSERT_TRUE(n == old_round || n == old_round + 1) << kStoreKeys[k] << "=" << *value;
      ASSERT_EQ(*value, StoreValue(k, n)) << "torn: " << kStoreKeys[k];
      if (n == old_round && first_old == kKeyCount) first_old = k;
      if (n == old_round + 1) {
        ASSERT_LT(k, first_old) << "a new entry after an old one";
      }
      rounds.insert(n);
    }
    // Every line whole: the foreign lines, the header, one line per key.
    ASSERT_EQ(now.substr(0, foreign.size()), foreign);
    std::size_t begin = foreign.size();
    int lines = 0;
    while (begin < now.size()) {
      const std::size_t end = now.find("\r\n", begin);
      ASSERT_NE(end, std::string::npos) << "unended line: " << now.substr(begin);
      const std::string line = now.substr(begin, end - begin);
      begin = end + 2;
      if (lines++ == 0) {
        ASSERT_EQ(line, "[TForm1]");
        continue;
      }
      ASSERT_LE(lines - 1, kKeyCount) << "a line too many: " << line;
      const std::string key = kStoreKeys[lines - 2];
      ASSERT_EQ(line.substr(0, key.size() + 1), key + "=") << line;
      const std::string value = line.substr(key.size() + 1);
      ASSERT_EQ(value.substr(0, value.find_last_not_of(' ') + 1), *ini::FindValue(now, "TForm1", key)) << line;
    }
    ASSERT_EQ(lines, kKeyCount + 1);

    if (rounds.size() == 2) {
      ++mixed;
      ++new_entries[first_old];
    } else if (*rounds.begin() == old_round) {
      ++old_only;
    } else {
      ++new_only;
    }
    if (!NamesStartingWith(folder.path(), file::TemporaryPrefixFor("app.ini")).empty()) ++leftovers;

    // The next store completes and clears what the killed one left.
    IniProfile profile(IniProfile::DiskFlush::kOff);
    last = old_round + 2;
    Store(profile, path, last);
    EXPECT_TRUE(NamesStartingWith(folder.path(), file::TemporaryPrefixFor("app.ini")).empty());
  }
  if (c.way == Way::kInPlace) {
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place every time";
    EXPECT_EQ(ReadBytes(folder / "twin.ini"), ReadBytes(path));
  }
  std::printf("100 kills: %d left every entry old, %d every entry new, %d a mix (new entries:", old_only, new_only,
              mixed);
  for (const auto& [count, times] : new_entries) std::printf(" %d first x%d", count, times);
  std::printf("); torn lines: 0; kills that left a temporary file: %d\n", leftovers);
}

INSTANTIATE_TEST_SUITE_P(WithoutDiskFlush, IniProcessTestStoreKill,
                         ::testing::Values(KillCase{Way::kReplaced, IniProfile::DiskFlush::kOff},
                                           KillCase{Way::kInPlace, IniProfile::DiskFlush::kOff}),
                         PrintKillCase);
// As the program stores, every write flushed to disk: slower (a few seconds
// each), so made only on request, for the figures:
//   VANTORIL_KILLS_WITH_DISK_FLUSH=1 IniProcessTest --gtest_filter='WithDiskFlush/*'
std::vector<KillCase> WithDiskFlushOnRequest() {
  if (std::getenv("VANTORIL_KILLS_WITH_DISK_FLUSH") == nullptr) return {};
  return {KillCase{Way::kReplaced, IniProfile::DiskFlush::kOn}, KillCase{Way::kInPlace, IniProfile::DiskFlush::kOn}};
}
INSTANTIATE_TEST_SUITE_P(WithDiskFlush, IniProcessTestStoreKill, ::testing::ValuesIn(WithDiskFlushOnRequest()),
                         PrintKillCase);

// Runs `write` as "A" and as "B" in two child processes that start at the
// same instant; each child exits with what `write` returns (255 when it
// could not wait for the start). Their wait statuses go to `statuses`.
void RunTwoWritersAtOnce(const std::function<int(const std::string& me)>& write, int (&statuses)[2]) {
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      ::close(start[1]);
      char go;
      if (::read(start[0], &go, 1) != 0) ::_exit(255);  // wait until the pipe closes
      ::_exit(write(w == 0 ? "A" : "B"));
    }
  }
  ::close(start[0]);
  ::close(start[1]);  // both start now
  for (int w = 0; w < 2; ++w) {
    ASSERT_EQ(::waitpid(children[w], &statuses[w], 0), children[w]);
  }
}

// Two processes store into one file at once, each its own keys and both the
// same shared keys.
TEST(IniProcessTest, TwoWritersLoseNothingAndMixNoLines) {
  TempFolder folder;
  const std::string path = folder / "app.ini";
  constexpr int kRounds = 60;
  int statuses[2] = {};
  ASSERT_NO_FATAL_FAILURE(RunTwoWritersAtOnce(
      [&](const std::string& me) {
        IniProfile profile(IniProfile::DiskFlush::kOff);
        try {
          for (int i = 0; i < kRounds; ++i) {
            profile.WriteEntry(path, "TForm1", me + std::to_string(i), me + "-value-" + std::to_string(i));
            profile.WriteEntry(path, "TForm1", "Shared" + std::to_string(i % 5), me + "-shared-" + std::to_string(i));
          }
        } catch (...) {
          return 3;
        }
        return 0;
      },
      statuses));
  for (const int status : statuses) {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  const std::string content = ReadBytes(path);
  IniProfile profile;
  for (const std::string me : {"A", "B"}) {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(profile.ReadEntry(path, "TForm1", me + std::to_string(i), "lost"), me + "-value-" + std::to_string(i));
    }
  }
  for (int k = 0; k < 5; ++k) {
    // Each writer's last store of this key.
    const int last = kRounds - 5 + k;
    const std::string value = profile.ReadEntry(path, "TForm1", "Shared" + std::to_string(k), "lost");
    EXPECT_TRUE(value == "A-shared-" + std::to_string(last) || value == "B-shared-" + std::to_string(last)) << value;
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

// Two processes store into one file at once, each write first sweeping the
// temporary files that killed writes left (as the first write of every
// store does): a sweep never takes the other's temporary file for a
// leftover, so no write fails.
TEST(IniProcessTest, SweepsNeverTakeTheOtherWritersTemporaryFile) {
  TempFolder folder;
  const std::string path = folder / "app.ini";
  WriteBytes(path, "[TForm1]\r\n");
  constexpr int kRounds = 1500;
  int statuses[2] = {};
  ASSERT_NO_FATAL_FAILURE(RunTwoWritersAtOnce(
      [&](const std::string& me) {
        IniProfile profile(IniProfile::DiskFlush::kOff);
        int failures = 0;
        for (int i = 0; i < kRounds; ++i) {
          try {
            profile.WriteEntry(path, "TForm1", me, std::to_string(i));
          } catch (const EIniFileException&) {
            ++failures;
          }
          profile.Flush(path);  // the next write sweeps again
        }
        return std::min(failures, 254);
      },
      statuses));
  for (const int status : statuses) {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes (of " << kRounds << ")";
  }
  IniProfile profile;
  EXPECT_EQ(profile.ReadEntry(path, "TForm1", "A", "lost"), std::to_string(kRounds - 1));
  EXPECT_EQ(profile.ReadEntry(path, "TForm1", "B", "lost"), std::to_string(kRounds - 1));
  EXPECT_TRUE(NamesStartingWith(folder.path(), file::TemporaryPrefixFor("app.ini")).empty());
}

// --- Two whole stores at once, under a reader's lock ---------------------------

constexpr uid_t kNobody = 65534;
constexpr uid_t kReader = 4242;   // another user, who may only read the file
constexpr uid_t kPartner = 4243;  // a user who shares the file with nobody through their group
constexpr gid_t kSharing = 4244;  // that group

struct PairCase {
  Way way;
  std::size_t size;  // of the lines that are not the program's
  int pairs;         // by default (0: only on request); VANTORIL_PAIRS sets another number
  // The two copies are nobody's and kPartner's, writing nobody's file that
  // their group may write, in a folder that neither may write.
  bool two_users = false;
  // The copies are nobody's, on a file system that keeps no user attributes
  // (so that only the user's lock makes them take turns), on a machine
  // without a runtime folder where another user made /tmp/vantoril-65534
  // first; nobody's home folder is his own.
  bool planted = false;
};

// A /tmp of this process's own (and its children's), on a file system that
// keeps no user attributes, until its end, when the process goes back to the
// machine's mounts. Needs root.
class PrivateTmp {
 public:
  PrivateTmp() {
    if (::unshare(CLONE_NEWNS) != 0) return;
    entered_ = true;
    ready_ = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
             ::mount("vantoril-tmp", "/tmp", "ramfs", 0, "mode=1777") == 0;
  }
  ~PrivateTmp() {
    if (entered_) (void)::setns(machine_, CLONE_NEWNS);
    ::close(machine_);
  }
  PrivateTmp(const PrivateTmp&) = delete;
  PrivateTmp& operator=(const PrivateTmp&) = delete;
  bool ready() const { return ready_; }

 private:
  int machine_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
  bool entered_ = false;
  bool ready_ = false;
};

std::string PrintPairCase(const ::testing::TestParamInfo<PairCase>& info) {
  return std::string(info.param.way == Way::kReplaced ? "Replaced" : "InPlace") + std::to_string(info.param.size) +
         "Bytes" + (info.param.two_users ? "TwoUsers" : "") + (info.param.planted ? "PlantedLockFolder" : "");
}

class IniProcessTestPairs : public ::testing::TestWithParam<PairCase> {};

// Two copies store a whole store each at the same instant, again and again,
// while a reader holds a shared lock on the file, as root and (when the
// test runs as root) as nobody: every line stays whole, each entry is one
// copy's or the other's, and the lines that are not the program's stay
// byte for byte. The section comes first, so that a rewrite in place goes
// on to the end of the file. Prints what it counted. The figures, 100 pairs
// at each size:
//   VANTORIL_PAIRS=100 IniProcessTest --gtest_filter='UnderAReadersLock/*'
TEST_P(IniProcessTestPairs, TwoStoresAtOnceUnderAReadersLockTearNoLine) {
  const PairCase& c = GetParam();
  const char* pairs_set = std::getenv("VANTORIL_PAIRS");
  const int pairs = pairs_set != nullptr ? std::atoi(pairs_set) : c.pairs;
  if (pairs == 0) GTEST_SKIP() << "a minute or more under the sanitizers: made on request, with VANTORIL_PAIRS=<n>";
  if ((c.two_users || c.planted) && ::geteuid() != 0) GTEST_SKIP() << "needs root to become other users";
  std::vector<uid_t> writers = {::geteuid()};
  if (::geteuid() == 0 && !c.two_users) writers.push_back(kNobody);
  if (c.two_users || c.planted) writers = {kNobody};
  std::optional<PrivateTmp> tmp;
  std::string home;
  if (c.planted) {
    tmp.emplace();
    if (!tmp->ready()) GTEST_SKIP() << "this machine gives the test no mounts of its own";
    const std::string planted = "/tmp/vantoril-" + std::to_string(kNobody);
    home = "/tmp/home-of-nobody";
    ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
    ASSERT_EQ(::chown(planted.c_str(), kReader, kReader), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  }
  for (const uid_t writer : writers) {
    SCOPED_TRACE("written by " + std::to_string(writer) + (c.two_users ? " and " + std::to_string(kPartner) : ""));
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string path = folder / "app.ini";
    std::string foreign = "; written by hand\r\n";
    for (int s = 0; foreign.size() < c.size; ++s) {
      foreign +=
          "[Section" + std::to_string(s) + "]\r\nKey=" + std::string(100, static_cast<char>('a' + s % 26)) + "\r\n\r\n";
    }
    std::string initial = "[TForm1]\r\n";
    for (int k = 0; k < kKeyCount; ++k) initial += std::string(kStoreKeys[k]) + "=" + StoreValue(k, 0) + "\r\n";
    WriteBytes(path, initial + foreign);
    // A second link makes every write go in place.
    if (c.way == Way::kInPlace) {
      ASSERT_EQ(::link(path.c_str(), (folder / "twin.ini").c_str()), 0);
    }
    if (c.two_users) {
      ASSERT_EQ(::chown(path.c_str(), writer, kSharing), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    } else {
      ASSERT_EQ(::chown(folder.path().c_str(), writer, writer), 0);
      ASSERT_EQ(::chown(path.c_str(), writer, writer), 0);
    }

    int torn = 0, damaged = 0, failed = 0;
    for (int pair = 1; pair <= pairs; ++pair) {
      testing::ReaderLocks reader(path, kReader, LOCK_SH);
      ASSERT_TRUE(reader.held());
      int statuses[2] = {};
      ASSERT_NO_FATAL_FAILURE(RunTwoWritersAtOnce(
          [&](const std::string& me) {
            if (c.planted) {
              ::unsetenv("XDG_RUNTIME_DIR");
              ::setenv("HOME", home.c_str(), 1);
            }
            const uid_t me_as = c.two_users && me == "B" ? kPartner : writer;
            const gid_t group = c.two_users ? kSharing : writer;
            if (me_as != ::geteuid() &&
                (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(me_as) != 0)) {
              return 4;
            }
            // A 12 MB rewrite on a busy machine may hold the other copy
            // longer than the usual lock wait: this counts torn lines, not
            // waits.
            IniProfile profile(IniProfile::DiskFlush::kOff, std::chrono::seconds(60));
            try {
              Store(profile, path, 2 * pair + (me == "B" ? 1 : 0));
            } catch (...) {
              return 3;
            }
            return 0;
          },
          statuses));
      for (const int status : statuses) failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;

      // The section's lines: the header, then each key once, with the value
      // of one of the two stores (blanks after it from a rewrite in place).
      const std::string now = ReadBytes(path);
      std::size_t begin = 0;
      bool whole = true;
      for (int line = 0; line <= kKeyCount && whole; ++line) {
        const std::size_t end = now.find("\r\n", begin);
        if (end == std::string::npos) {
          whole = false;
          break;
        }
        std::string text = now.substr(begin, end - begin);
        begin = end + 2;
        if (line == 0) {
          whole = text == "[TForm1]";
          continue;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        const int k = line - 1;
        const std::string key = std::string(kStoreKeys[k]) + "=";
        whole = text == key + StoreValue(k, 2 * pair) || text == key + StoreValue(k, 2 * pair + 1);
        if (!whole) ADD_FAILURE() << "pair " << pair << ", torn line: " << text;
      }
      if (!whole) ++torn;
      if (!whole || now.substr(begin) != foreign) ++damaged;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(failed, 0) << "stores that failed";
    if (c.planted) EXPECT_TRUE(std::filesystem::exists(home + "/.vantoril-writers.lock")) << "the lock went elsewhere";
    std::printf(
        "%s, %zu bytes, writer %u%s: %d pairs of stores at once under a reader's lock: %d with a torn line, %d "
        "with damaged lines, %d failed stores\n",
        c.way == Way::kReplaced ? "replaced" : "in place", c.size, static_cast<unsigned>(writer),
        c.two_users ? " and another user" : "", pairs, torn, damaged, failed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    UnderAReadersLock, IniProcessTestPairs,
    ::testing::Values(PairCase{Way::kReplaced, 300, 20}, PairCase{Way::kInPlace, 300, 20},
                      PairCase{Way::kReplaced, 12'000, 20}, PairCase{Way::kInPlace, 12'000, 20},
                      PairCase{Way::kReplaced, 12'000'000, 0}, PairCase{Way::kInPlace, 12'000'000, 0},
                      PairCase{Way::kInPlace, 300, 20, true}, PairCase{Way::kInPlace, 12'000, 20, true},
                      PairCase{Way::kInPlace, 12'000'000, 0, true}, PairCase{Way::kInPlace, 12'000, 20, false, true}),
    PrintPairCase);

}  // namespace
}  // namespace vantoril
