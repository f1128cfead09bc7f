/*
 * Tests that need real files put a TempFolder on the stack: it owns one directory, its operator/
 * turns a plain name into a full path, and the free functions take such paths to write, read,
 * probe or list. Contents pass in binary mode, so line ends and encodings arrive unchanged.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards, with small file helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vantoril::testing {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X's inside this string, so after the call it holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantoril-ini-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // Without the owner's rights on the folder, which a test may have taken away, remove_all might
    // not empty it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself, so a dangling link exists too.
  return ::lstat(path.c_str(), &st) == 0;
}

// The names in `folder` that begin with `prefix`.
inline std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* list = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(list)) {
      const std::string name = entry->d_name;
      if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::closedir(list);
  }
  return names;
}

}  // namespace vantoril::testing
