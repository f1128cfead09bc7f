/*
 * Runs two font steps in order on one thread: the configuration is read at once, and the list is
 * filled only if ApplicationMade comes before Join.
 */
#include "platform/window/session/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QStringList>
#include <utility>

namespace vantoril {

FontWarmUp::FontWarmUp() : FontWarmUp([] { FcInit(); }, [] { QFontDatabase::families(); }) {}

// thread_ is declared last, so the mutex, the condition and next_ exist before the thread that
// uses them starts.
FontWarmUp::FontWarmUp(std::function<void()> read_configuration, std::function<void()> fill_list)
    : thread_([this, read = std::move(read_configuration), fill = std::move(fill_list)] {
        read();
        std::unique_lock lock(mutex_);
        told_.wait(lock, [this] { return next_ != Next::kWait; });
        if (next_ != Next::kFill) return;
        // Unlocked so that a later Tell does not wait for the fill.
        lock.unlock();
        fill();
      }) {}

FontWarmUp::~FontWarmUp() { Join(); }

void FontWarmUp::ApplicationMade() { Tell(Next::kFill); }

void FontWarmUp::Join() {
  Tell(Next::kEnd);
  if (thread_.joinable()) thread_.join();
}

void FontWarmUp::Tell(Next next) {
  const std::lock_guard lock(mutex_);
  // The first word stands: a fill asked for is not taken back by the join.
  if (next_ != Next::kWait) return;
  next_ = next;
  told_.notify_all();
}

}  // namespace vantoril
