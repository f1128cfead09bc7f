#pragma once
// Where the running program lives, and whether its settings file is there.
#include <string>

namespace vantoril {

// The full real path of the running executable, however long. Throws
// std::system_error when the system does not tell it.
std::string ExecutablePath();

// True when `path` names a regular file (a folder does not count) modified
// between 1 January 1980 and 31 December 2107, local time (the years a DOS
// date holds); other stamps count as no file.
bool SettingsFileExists(const std::string& path);

}  // namespace vantoril
