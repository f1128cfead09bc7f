/*
 * Scans the file line by line, keeping the pairs found under one section header, which must match
 * exactly, letter case included; lookups then walk that list in order.
 */
#include "tests/support/IniEntries.h"

#include <sstream>

#include "tests/support/Files.h"

namespace vantoril::e2e {

Entries SectionEntries(const std::filesystem::path& ini) {
  std::istringstream in(testing::ReadBytes(ini));
  Entries entries;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inside = line == "[TForm1]";
    } else if (inside && line.find('=') != std::string::npos) {
      // Split at the first '=', so "a=b=c" gives "a" and "b=c".
      entries.emplace_back(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
    }
  }
  return entries;
}

std::string Value(const Entries& entries, const std::string& key) {
  // With duplicate keys the first one wins.
  for (const auto& [k, v] : entries)
    if (k == key) return v;
  return "<missing>";
}

}  // namespace vantoril::e2e
