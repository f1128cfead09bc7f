// The report of an error that escapes an event handler.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "platform/window/errors/ErrorReport.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ProgramErrors.h"

namespace vantoril {
namespace {

TEST(ErrorReportTest, RunHandlerReportsAnyExceptionAndReturns) {
  testing::ProgramErrors reported;
  RunHandler([] { throw std::runtime_error("première"); });
  RunHandler([] { throw 42; });
  // std::bad_alloc is a std::exception, yet its what() is not what gets reported: memory has a
  // sentence of its own.
  RunHandler([] { throw std::bad_alloc(); });
  bool ran = false;
  RunHandler([&] { ran = true; });
  EXPECT_TRUE(ran);
  // Four handlers ran but three messages are expected, because the one that returns normally must
  // add nothing. ASSERT stops here on a shorter list, before the indexing below.
  ASSERT_EQ(reported.messages.size(), 3u);
  EXPECT_EQ(reported.messages[0], "première");
  EXPECT_EQ(reported.messages[1], "Une erreur inattendue s'est produite");  // not a std::exception
  EXPECT_EQ(reported.messages[2], "Impossible de terminer l'opération : la mémoire est insuffisante.");
}

}  // namespace
}  // namespace vantoril
