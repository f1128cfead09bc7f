/*
 * Reads a settings file as raw bytes, splits its [TForm1] section into key and value pairs, and
 * looks values up by key; it can also write a file whole, replacing what was there.
 */
#pragma once
// Reading and writing the settings file in end-to-end tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vantoril::e2e {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of the section [TForm1], in file order.
inline Entries SectionEntries(const std::filesystem::path& ini) {
  std::istringstream in(ReadFile(ini));
  Entries entries;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // getline leaves the "\r" of a CRLF line, with which "[TForm1]" would not match and values
    // would end in it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inside = line == "[TForm1]";
    } else if (inside && line.find('=') != std::string::npos) {
      // Split at the first "=": "a=b=c" gives "a" and "b=c".
      entries.emplace_back(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
    }
  }
  return entries;
}

// The first of duplicate keys wins; "<missing>" tells an absent key from an empty value.
inline std::string Value(const Entries& entries, const std::string& key) {
  for (const auto& [k, v] : entries)
    if (k == key) return v;
  return "<missing>";
}

}  // namespace vantoril::e2e
