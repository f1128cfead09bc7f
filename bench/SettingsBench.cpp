// One store of the program's eleven entries into a settings file that also
// holds 100 other sections, as the window's close writes it. Goal: under
// 5 ms a store without the disk flush; the flush is timed apart. The same
// store into a file with a second link is rewritten in place.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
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

enum class Way { kReplaced, kInPlace };

void RunStores(benchmark::State& state, IniProfile::DiskFlush flush, Way way = Way::kReplaced) {
  const std::string path = MakeSettingsFile();
  // A second link: every write goes in place.
  if (way == Way::kInPlace) std::filesystem::create_hard_link(path, path + ".twin");
  IniProfile profile(flush);
  for (auto _ : state) Store(profile, path);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

void BM_StoreWithoutDiskFlush(benchmark::State& state) {
  RunStores(state, IniProfile::DiskFlush::kOffForBenchmarkOnly);
}
BENCHMARK(BM_StoreWithoutDiskFlush)->Unit(benchmark::kMicrosecond);

void BM_StoreWithDiskFlush(benchmark::State& state) { RunStores(state, IniProfile::DiskFlush::kOn); }
BENCHMARK(BM_StoreWithDiskFlush)->Unit(benchmark::kMillisecond);

void BM_StoreInPlaceWithoutDiskFlush(benchmark::State& state) {
  RunStores(state, IniProfile::DiskFlush::kOffForBenchmarkOnly, Way::kInPlace);
}
BENCHMARK(BM_StoreInPlaceWithoutDiskFlush)->Unit(benchmark::kMicrosecond);

void BM_StoreInPlaceWithDiskFlush(benchmark::State& state) {
  RunStores(state, IniProfile::DiskFlush::kOn, Way::kInPlace);
}
BENCHMARK(BM_StoreInPlaceWithDiskFlush)->Unit(benchmark::kMillisecond);

}  // namespace
