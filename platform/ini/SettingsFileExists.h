#pragma once
// The file test of the settings file's creation handler.
#include <string>

namespace vantoril {

// True when `path` leads, under the link and file rules of the settings file
// (see LinkRules.h), to a regular file (a folder does not count) modified
// between 1 January 1980 and 31 December 2107, local time (the years a DOS
// date holds); other stamps count as no file.
bool SettingsFileExists(const std::string& path);

}  // namespace vantoril
