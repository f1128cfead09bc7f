#pragma once
// The application object for widget tests: the program's own TApplication on
// Qt's offscreen platform, created once before the first test.
#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>

#include "platform/window/session/Application.h"

namespace vantoril::testing {

class OffscreenApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", "/tmp");
    static int argc = 1;
    static char name[] = "vantoril";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<TApplication>(argc, argv);
    TApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<TApplication> application_;
};

inline ::testing::Environment* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

}  // namespace vantoril::testing
