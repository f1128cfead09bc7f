#pragma once
// What a test of the main window starts from: the window tests' clock, a
// fresh folder with the settings file's path in it (the file itself is not
// made), and the errors the program reports, recorded instead of shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/FakeClock.h"
#include "tests/support/Files.h"
#include "tests/support/ProgramErrors.h"
#include "tests/support/TempFolder.h"

namespace vantoril::testing {

class WindowFixture : public ::testing::Test {
 protected:
  // Replaces the settings file's content.
  void Write(const std::string& content) { WriteBytes(ini_, content); }

  FakeClock clock_ = WindowTestClock();
  TempFolder folder_;
  const std::filesystem::path ini_ = folder_ / "vantoril.ini";
  ProgramErrors reported_;
};

}  // namespace vantoril::testing
