/*
 * Thin wrappers over streams and directory calls; only the writer reports failure by throwing, the
 * others answer with an empty or false result.
 */
#include "tests/support/Files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantoril::testing {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* list = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(list)) {
      const std::string name = entry->d_name;
      // A name shorter than the prefix does not match; an empty prefix matches every name, "." and
      // ".." included.
      if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::closedir(list);
  }
  return names;
}

}  // namespace vantoril::testing
