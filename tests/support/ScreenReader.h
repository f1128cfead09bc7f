#pragma once
// A screen reader's view of the accessibility bus, through libatspi: its
// listeners for caret moves, selections and text changes (what each event
// told is kept, in order), the applications on the bus and their objects.
// The bus is the one AccessibilityBus.h set up for this process.
//
//   ScreenReader reader;                                   // listeners registered
//   AtspiAccessible* app = reader.Application(pid);        // once it is on the bus
//   AtspiAccessible* box = Find(app, "Résultat");
//   int count = CharacterCount(box);
#include <atspi/atspi.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vantoril::e2e {

// What one event told: "caret 4", "selection", "insert 0 8".
struct Told {
  AtspiAccessible* application;
  std::string what;
  std::size_t data_size;    // the characters a text change carried
  AtspiAccessible* source;  // the object that told it (compared by address only)
};

// A screen reader's view of the bus: listeners for the text events, and the
// applications and their objects.
class ScreenReader {
 public:
  ScreenReader();
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Handles what has arrived.
  static void Pump();
  // Pumps until `condition` holds, at most `timeout`.
  static bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

  // The application of process `pid`, once it is on the bus (within 30 s).
  AtspiAccessible* Application(pid_t pid);

  std::vector<Told> TakeTold();
  std::vector<Told>& told() { return told_; }

 private:
  static void OnEvent(AtspiEvent* event, void* self);

  AtspiEventListener* listener_ = nullptr;
  std::vector<Told> told_;
};

// The first object under `root` (itself included) named `name`, or null.
AtspiAccessible* Find(AtspiAccessible* root, const std::string& name);
// `text` as a string, freed.
std::string Taken(gchar* text);
// The text of a text object, as a screen reader asks for it: its character
// count (-1 when the question fails), the characters from `start` to `end`
// (-1: to the end), the caret, and the caret with the selection ("5 [2,5)").
int CharacterCount(AtspiAccessible* box);
std::string Text(AtspiAccessible* box, int start, int end);
int Caret(AtspiAccessible* box);
std::string CaretAndSelection(AtspiAccessible* box);
// Sends `count` GetRangeExtents(0, -1) of the text object `box` on the
// accessibility bus without waiting for the answers, as any program on the
// bus may.
void SendRangeExtentsFlood(AtspiAccessible* box, int count);

}  // namespace vantoril::e2e
