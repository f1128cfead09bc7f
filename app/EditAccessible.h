#pragma once
// The result box for a screen reader: its text, caret and selection, and
// what it is told when the text changes.
//
// A message on the accessibility bus holds at most 128 MiB, and a program
// that sends a longer one is cut off the bus. So no message carries more
// than a bounded part of a long password: a text-changed event carries at
// most kAnnouncedCharacters of the characters removed or inserted (their
// beginning; the event's length is that of the part carried), and a
// question about the text is answered with at most kAnsweredCharacters of
// it (a line longer than that is cut to that many characters around the
// offset asked about). A word or a sentence is looked for near its offset,
// so that the answer comes at once at any length; one longer than
// kItemCharacters (a password of letters only is one word) is cut to that
// many characters around the offset. The character count, the caret and
// the selection are always exact.
#include <QString>

namespace vantoril {

class TEdit;

inline constexpr int kAnnouncedCharacters = 65'536;
inline constexpr int kAnsweredCharacters = 32'768;
inline constexpr int kItemCharacters = 65'536;

// Lets Qt's accessibility ask TEdit boxes through their own interface. Safe
// to call more than once: the factory is installed once.
void InstallEditAccessible();

// The characters from `from` on that an event would carry (at most
// kAnnouncedCharacters), as they are shown. These three do nothing while no
// assistive technology is active.
QString AnnouncedText(const TEdit& edit, int from);
// Tells a screen reader that the whole text was replaced: `removed` (from
// AnnouncedText before the change) went, the box's text came.
void AnnounceReplaced(TEdit& edit, const QString& removed);
// Tells a screen reader that the characters from `at` to the end were
// appended.
void AnnounceInserted(TEdit& edit, int at);

}  // namespace vantoril
