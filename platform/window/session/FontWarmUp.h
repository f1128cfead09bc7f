#pragma once
// The fonts' set-up, done on a thread of its own while the window is made.
//
// Reading the system's font configuration (fontconfig's files and caches)
// and filling Qt's list of fonts from it take a good part of the start-up,
// and the window needs them only for its first measured text. The thread
// reads the configuration while the application object connects to the
// display, then, once the object is made, fills Qt's list while the window
// makes its controls. Both are the work that Qt would do itself, on the same
// data: fontconfig keeps one configuration for the process (should Qt ask
// for it before the thread is done, each makes one and the first made is
// kept), and Qt fills its font database once, under its own lock, so that
// the window's first text waits for the thread only while it fills the list.
// The thread reads the environment (fontconfig's variables): nothing may
// change it while the thread runs.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vantoril {

class FontWarmUp {
 public:
  // Starts the thread, which reads the font configuration at once. The two
  // steps are fontconfig's and Qt's; tests pass their own.
  FontWarmUp();
  FontWarmUp(std::function<void()> read_configuration, std::function<void()> fill_list);
  // Waits for the thread (see Join).
  ~FontWarmUp();
  FontWarmUp(const FontWarmUp&) = delete;
  FontWarmUp& operator=(const FontWarmUp&) = delete;

  // The application object is made: the thread fills Qt's list of fonts
  // once the configuration is read.
  void ApplicationMade();
  // Waits for the thread to end. Without ApplicationMade before it, the
  // list is left to Qt and the thread ends once the configuration is read.
  void Join();

 private:
  enum class Next { kWait, kFill, kEnd };
  void Tell(Next next);

  std::mutex mutex_;
  std::condition_variable told_;
  Next next_ = Next::kWait;
  std::thread thread_;
};

}  // namespace vantoril
