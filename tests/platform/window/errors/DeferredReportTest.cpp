// The report of errors in code that Qt calls in the middle of its own work:
// made once the event loop turns, one at a time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/window/errors/DeferredReport.h"
#include "platform/window/errors/ErrorReport.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ProgramErrors.h"

namespace vantoril {
namespace {

// Fails as a guarded entry point does: throws, catches, reports later.
void FailWith(const std::exception_ptr& error, const char* memory_message = nullptr) {
  try {
    std::rethrow_exception(error);
  } catch (...) {
    ReportCurrentExceptionLater(memory_message);
  }
}

void TurnTheEventLoop() { QCoreApplication::sendPostedEvents(); }

TEST(DeferredReportTest, ReportedOnceTheEventLoopTurnsWithTheMemoryMessageForMemory) {
  const char* const paste =
      "Impossible de transmettre la sélection à un autre programme : la mémoire est insuffisante.";
  const struct {
    const char* name;
    std::exception_ptr error;
    const char* memory_message;
    std::string reported;
  } cases[] = {
      {"an error", std::make_exception_ptr(std::runtime_error("La peinture a échoué")), nullptr,
       "La peinture a échoué"},
      {"memory", std::make_exception_ptr(std::bad_alloc()), nullptr, kNoMemoryMessage},
      {"memory, said precisely", std::make_exception_ptr(std::bad_alloc()), paste, paste},
      {"an error where memory is said precisely", std::make_exception_ptr(std::runtime_error("Autre")), paste, "Autre"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ProgramErrors reported;
    FailWith(c.error, c.memory_message);
    EXPECT_TRUE(reported.messages.empty()) << "reported in the middle of the call";
    TurnTheEventLoop();
    EXPECT_EQ(reported.messages, std::vector<std::string>{c.reported});
  }
}

TEST(DeferredReportTest, FailuresWhileAReportWaitsOrIsOpenAreDropped) {
  testing::ProgramErrors reported;
  const auto error = [](const char* text) { return std::make_exception_ptr(std::runtime_error(text)); };
  FailWith(error("première"));
  FailWith(error("deuxième"));  // a repaint that fails again
  TurnTheEventLoop();
  EXPECT_EQ(reported.messages, std::vector<std::string>{"première"});

  // A failure while the report is being answered (under its box) is dropped
  // too; one after it is reported.
  const ErrorReporter recorder = SetErrorReporter({});
  SetErrorReporter([&](const QString& message) {
    recorder(message);
    FailWith(error("sous la boîte"));
  });
  FailWith(error("troisième"));
  TurnTheEventLoop();
  TurnTheEventLoop();
  SetErrorReporter(recorder);
  FailWith(error("quatrième"));
  TurnTheEventLoop();
  EXPECT_EQ(reported.messages, (std::vector<std::string>{"première", "troisième", "quatrième"}));
}

}  // namespace
}  // namespace vantoril
