// The fonts' set-up on a thread of its own: the configuration read at once,
// Qt's list filled only once the application object is made, and a start
// that ends before that does not wait for ever.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/window/session/FontWarmUp.h"
#include "tests/support/OffscreenApplication.h"

namespace vantoril {
namespace {

using namespace std::chrono_literals;

TEST(FontWarmUpTest, ReadsOnAThreadOfItsOwnAndFillsThereOnceTheApplicationIsMadeAndTheReadIsDone) {
  std::promise<void> go_on;
  std::atomic<bool> read = false;
  std::atomic<bool> filled_after_read = false;
  std::thread::id read_on;
  std::thread::id filled_on;
  FontWarmUp fonts(
      [&, go_on_future = go_on.get_future().share()] {
        read_on = std::this_thread::get_id();
        go_on_future.wait();
        read = true;
      },
      [&] {
        filled_on = std::this_thread::get_id();
        filled_after_read = read.load();
      });
  fonts.ApplicationMade();
  go_on.set_value();
  fonts.Join();
  EXPECT_TRUE(filled_after_read) << "the list was filled before the configuration was read, or not at all";
  EXPECT_NE(read_on, std::this_thread::get_id());
  EXPECT_EQ(filled_on, read_on);
  fonts.Join();  // a second join does nothing
}

TEST(FontWarmUpTest, EndsWithoutFillingWhenTheApplicationIsNeverMade) {
  std::promise<void> go_on;
  std::atomic<bool> filled = false;
  auto ended = std::async(std::launch::async, [&] {
    FontWarmUp fonts([go_on_future = go_on.get_future().share()] { go_on_future.wait(); }, [&] { filled = true; });
    go_on.set_value();
  });
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready) << "the end of a start without an application waits";
  EXPECT_FALSE(filled);
}

TEST(FontWarmUpTest, TheRealStepsLeaveQtWithTheProgramsFont) {
  FontWarmUp fonts;
  fonts.ApplicationMade();
  fonts.Join();
  EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Liberation Sans")));
}

}  // namespace
}  // namespace vantoril
