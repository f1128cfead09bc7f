#pragma once
// Orca, the screen reader, on an X display whose accessibility bus is up
// (AccessibilityBus.h), and what it would say. It runs silent: speech goes
// through speech-dispatcher's dummy output module, in a home folder, a
// runtime folder and a preferences folder of its own; what it would speak
// is read from its debug log (the "SPEECH OUTPUT" lines, written line by
// line). It runs under a process name of its own with its one-instance
// check off, so that it never ends, nor is ended by, another Orca.
//
//   XSession session;
//   AccessibilityBus bus(session);
//   OrcaSession orca(session, OrcaSession::kFrench);   // once it has spoken
//   std::size_t mark = orca.Lines();
//   session.Run({"xdotool", "key", "Tab"});
//   orca.WaitForSpoken(mark, "Quitter push button", 10s);
//
// Orca and the speech-dispatcher it started end with it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ios>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/XDisplay.h"

namespace vantoril::e2e {

class OrcaSession {
 public:
  static constexpr const char* kEnglish = "C.UTF-8";
  static constexpr const char* kFrench = "fr_FR.UTF-8";

  // Whether Orca is installed.
  static bool Installed();

  // Starts Orca in `locale` (kEnglish, or kFrench, which is built into a
  // folder of its own) and waits until it has spoken its first words.
  // Throws std::runtime_error when it does not start.
  OrcaSession(const XDisplay& display, const std::string& locale);
  ~OrcaSession() { Stop(); }
  OrcaSession(const OrcaSession&) = delete;
  OrcaSession& operator=(const OrcaSession&) = delete;

  // The lines of the debug log so far; a mark for the calls below.
  std::size_t Lines() const;
  // The log's lines from `mark` on.
  std::vector<std::string> LinesFrom(std::size_t mark) const;
  // What Orca spoke from log line `mark` on, one utterance a line (the text
  // of each "SPEECH OUTPUT" line; say-all's lines too).
  std::vector<std::string> SpokenFrom(std::size_t mark) const;
  // Waits until Orca speaks words that begin with `phrase` (log line `mark`
  // on); the number of that line, or nothing after `timeout`.
  std::optional<std::size_t> WaitForSpoken(std::size_t mark, const std::string& phrase,
                                           std::chrono::milliseconds timeout) const;
  // Waits until a log line from `mark` on holds `text`; the number of that
  // line, or nothing after `timeout`.
  std::optional<std::size_t> WaitForLine(std::size_t mark, const std::string& text,
                                         std::chrono::milliseconds timeout) const;
  // Waits until Orca has written nothing for `quiet` (it has handled what
  // came before), at most `timeout`.
  bool WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const;
  // The time of day (seconds) at which Orca wrote log line `line`.
  double LineTime(std::size_t line) const;
  // Orca's resident memory, in kilobytes.
  long MemoryKb() const;

 private:
  // The number of the first line from `mark` that `wanted` takes, waiting
  // for it until `timeout`.
  std::optional<std::size_t> WaitForFirst(std::size_t mark, const std::function<bool(const std::string&)>& wanted,
                                          std::chrono::milliseconds timeout) const;
  void Stop();
  // Adds the log's new whole lines to lines_.
  void ReadNewLines() const;

  std::filesystem::path folder_;
  std::filesystem::path log_;
  pid_t orca_ = -1;
  mutable std::vector<std::string> lines_;
  mutable std::streamoff read_ = 0;
};

}  // namespace vantoril::e2e
