#pragma once
// A settings file in memory, for the code that works through Profile: section
// and key names match in any letter case, as in a file on disk. It records
// the writes and flushes in order; writes can be made to fail after a number
// of them, flushes a number of times, and the reads of one key can be made to
// throw. Every call must name the file it stands for.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/Profile.h"

namespace vantoril::testing {

class FakeProfile : public Profile {
 public:
  // The file at `path`; Set and Get reach the entries of `section`.
  explicit FakeProfile(std::string path, std::string section = "TForm1")
      : path_(std::move(path)), section_(std::move(section)) {}

  std::map<std::pair<std::string, std::string>, std::string> entries;  // lower-case names
  std::vector<std::pair<std::string, std::string>> writes;             // key, value, in order
  std::vector<std::string> flushed;                                    // the paths, in order
  int reads = 0;
  std::optional<int> writes_before_failure;  // then every write fails
  int flush_failures = 0;                    // the next flushes that fail
  std::string throw_on_read;                 // a key whose reads throw

  void Set(const std::string& key, const std::string& value) { entries[{Lower(section_), Lower(key)}] = value; }
  std::optional<std::string> Get(const std::string& key) const {
    const auto it = entries.find({Lower(section_), Lower(key)});
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }

  std::string ReadEntry(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view fallback) override {
    ++reads;
    EXPECT_EQ(path, path_);
    if (!throw_on_read.empty() && Lower(key) == Lower(throw_on_read)) {
      throw std::runtime_error("lecture de " + std::string(key));
    }
    const auto it = entries.find({Lower(section), Lower(key)});
    return it == entries.end() ? std::string(fallback) : it->second;
  }
  void WriteEntry(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value) override {
    EXPECT_EQ(path, path_);
    if (writes_before_failure) {
      if (*writes_before_failure == 0) throw EIniFileException("Impossible d'écrire dans " + path);
      --*writes_before_failure;
    }
    entries[{Lower(section), Lower(key)}] = std::string(value);
    writes.emplace_back(std::string(key), std::string(value));
  }
  void Flush(const std::string& path) override {
    EXPECT_EQ(path, path_);
    flushed.push_back(path);
    if (flush_failures > 0) {
      --flush_failures;
      throw EIniFileException("flush " + path);
    }
  }

 private:
  static std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }

  std::string path_;
  std::string section_;
};

}  // namespace vantoril::testing
