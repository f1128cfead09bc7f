// One store of the program's eleven entries into a settings file that also
// holds 100 other sections, as the window's close writes it. Goal: under
// 5 ms a store without the disk flush; the flush is timed apart. The same
// store into a file with a second link is rewritten in place. The same
// stores, and a restore, while someone who may only read the file holds
// both kinds of lock on it (flock and a shared lock): goal, no slower.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/ini/IniProfile.h"
#include "settings/SettingsFile.h"

namespace {

using vantoril::IniProfile;
using vantoril::SettingsFile;

std::string MakeSettingsFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantoril-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string path = pattern + "/app.ini";
  std::ofstream out(path, std::ios::binary);
  for (int s = 0; s < 100; ++s) {
    out << "[Other" << s << "]\r\n";
    for (int k = 0; k < 5; ++k) out << "Key" << k << "=Some value " << s * 10 + k << "\r\n";
    out << "\r\n";
  }
  return path;
}

void Store(IniProfile& profile, const std::string& path) {
  SettingsFile file(profile, path);
  const char* const section = "TForm1";
  file.PutEntryNumber(section, "FormVersion", 0);
  file.PutEntryNumber(section, "Flags", 0);
  file.PutEntryNumber(section, "ShowCmd", 1);
  file.PutEntryNumber(section, "PixelsPerInch", 96);
  file.PutEntryText(section, "MinMaxPos(1280x1024)", "-1,-1,-1,-1");
  file.PutEntryText(section, "MinMaxPos", "-1,-1,-1,-1");
  file.PutEntryText(section, "NormPos(1280x1024)", "473,368,813,690");
  file.PutEntryText(section, "NormPos", "473,368,813,690");
  file.PutEntryFlag(section, "Visible", false);
  file.PutEntryText(section, "ComboBox1_Text", "12");
  file.PutEntryText(section, "RadioGroup1_ItemIndex", "2");
  file.Close();
}

void Restore(IniProfile& profile, const std::string& path) {
  SettingsFile file(profile, path);
  const char* const section = "TForm1";
  int sum = 0;
  for (const char* key : {"FormVersion", "Flags", "ShowCmd", "PixelsPerInch"}) {
    sum += file.GetEntryNumber(section, key, 0);
  }
  for (const char* key : {"MinMaxPos(1280x1024)", "MinMaxPos", "NormPos(1280x1024)", "NormPos", "ComboBox1_Text",
                          "RadioGroup1_ItemIndex"}) {
    sum += static_cast<int>(file.GetEntryText(section, key, "").size());
  }
  benchmark::DoNotOptimize(sum);
  file.Close();
}

enum class Way { kReplaced, kInPlace };

// The locks that a reader of the file holds on it through a descriptor open
// for reading only, as another user could: flock and a shared lock.
class ReaderLocks {
 public:
  explicit ReaderLocks(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct flock shared {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0 || ::fcntl(fd_, F_OFD_SETLK, &shared) != 0) {
      throw std::runtime_error("cannot lock " + path);
    }
  }
  ~ReaderLocks() { ::close(fd_); }
  ReaderLocks(const ReaderLocks&) = delete;
  ReaderLocks& operator=(const ReaderLocks&) = delete;

 private:
  int fd_;
};

enum class Locks { kNone, kReaders };

void RunStores(benchmark::State& state, IniProfile::DiskFlush flush, Way way = Way::kReplaced,
               Locks locks = Locks::kNone) {
  const std::string path = MakeSettingsFile();
  // A second link: every write goes in place.
  if (way == Way::kInPlace) std::filesystem::create_hard_link(path, path + ".twin");
  IniProfile profile(flush);
  Store(profile, path);
  std::unique_ptr<ReaderLocks> held;
  for (auto _ : state) {
    // A reader who locks each new file as soon as it is renamed in. The
    // earlier locks go first: on a file rewritten in place they are the
    // same file's, and the new flock would wait for the old one forever.
    if (locks == Locks::kReaders) {
      held.reset();
      held = std::make_unique<ReaderLocks>(path);
    }
    Store(profile, path);
  }
  held.reset();
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

void RunRestores(benchmark::State& state, Locks locks) {
  const std::string path = MakeSettingsFile();
  IniProfile profile(IniProfile::DiskFlush::kOff);
  Store(profile, path);
  std::unique_ptr<ReaderLocks> held;
  if (locks == Locks::kReaders) held = std::make_unique<ReaderLocks>(path);
  for (auto _ : state) Restore(profile, path);
  held.reset();
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

void BM_StoreWithoutDiskFlush(benchmark::State& state) { RunStores(state, IniProfile::DiskFlush::kOff); }
BENCHMARK(BM_StoreWithoutDiskFlush)->Unit(benchmark::kMicrosecond);

void BM_StoreWithDiskFlush(benchmark::State& state) { RunStores(state, IniProfile::DiskFlush::kOn); }
BENCHMARK(BM_StoreWithDiskFlush)->Unit(benchmark::kMillisecond);

void BM_StoreInPlaceWithoutDiskFlush(benchmark::State& state) {
  RunStores(state, IniProfile::DiskFlush::kOff, Way::kInPlace);
}
BENCHMARK(BM_StoreInPlaceWithoutDiskFlush)->Unit(benchmark::kMicrosecond);

void BM_StoreInPlaceWithDiskFlush(benchmark::State& state) {
  RunStores(state, IniProfile::DiskFlush::kOn, Way::kInPlace);
}
BENCHMARK(BM_StoreInPlaceWithDiskFlush)->Unit(benchmark::kMillisecond);

void BM_StoreWhileAReaderLocksWithoutDiskFlush(benchmark::State& state) {
  RunStores(state, IniProfile::DiskFlush::kOff, Way::kReplaced, Locks::kReaders);
}
BENCHMARK(BM_StoreWhileAReaderLocksWithoutDiskFlush)->Unit(benchmark::kMicrosecond);

void BM_StoreInPlaceWhileAReaderLocksWithoutDiskFlush(benchmark::State& state) {
  RunStores(state, IniProfile::DiskFlush::kOff, Way::kInPlace, Locks::kReaders);
}
BENCHMARK(BM_StoreInPlaceWhileAReaderLocksWithoutDiskFlush)->Unit(benchmark::kMicrosecond);

void BM_Restore(benchmark::State& state) { RunRestores(state, Locks::kNone); }
BENCHMARK(BM_Restore)->Unit(benchmark::kMicrosecond);

void BM_RestoreWhileAReaderLocks(benchmark::State& state) { RunRestores(state, Locks::kReaders); }
BENCHMARK(BM_RestoreWhileAReaderLocks)->Unit(benchmark::kMicrosecond);

}  // namespace
