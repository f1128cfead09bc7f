// The report of an error that escapes an event handler.
#include "platform/window/ErrorReport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tests/support/OffscreenApplication.h"

namespace vantoril {
namespace {

TEST(RunHandler, ReportsAnyExceptionAndReturns) {
  std::vector<QString> reported;
  const ErrorReporter previous = SetErrorReporter([&](const QString& m) { reported.push_back(m); });
  RunHandler([] { throw std::runtime_error("première"); });
  RunHandler([] { throw 42; });
  bool ran = false;
  RunHandler([&] { ran = true; });
  // The previous reporter goes back before the checks, since a failing ASSERT_EQ returns from the
  // test at once and would leave installed a lambda that refers to `reported`, a local that is
  // gone by then.
  SetErrorReporter(previous);
  EXPECT_TRUE(ran);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], QStringLiteral("première"));
  EXPECT_FALSE(reported[1].isEmpty());
}

}  // namespace
}  // namespace vantoril
