#pragma once
// Small file helpers for tests: whole files read and written as bytes.
#include <string>
#include <vector>

namespace vantoril::testing {

// Replaces the file's content; throws std::runtime_error when it cannot.
void WriteBytes(const std::string& path, const std::string& bytes);
// The whole file; empty when there is none.
std::string ReadBytes(const std::string& path);
// Whether anything stands at `path` (a link is not followed).
bool Exists(const std::string& path);
// The names in `folder` that begin with `prefix`.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix);

}  // namespace vantoril::testing
