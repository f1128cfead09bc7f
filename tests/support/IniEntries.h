#pragma once
// The entries of the program's settings file, as the tests read them.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vantoril::e2e {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of the section [TForm1], in file order.
Entries SectionEntries(const std::filesystem::path& ini);

// The value of `key`, or "<missing>".
std::string Value(const Entries& entries, const std::string& key);

}  // namespace vantoril::e2e
