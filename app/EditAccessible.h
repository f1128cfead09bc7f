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
// it (a line, a word or a sentence longer than that is cut to that many
// characters around the offset asked about). The character count, the
// caret and the selection are always exact.
#include <QString>

namespace vantoril {

class TEdit;

inline constexpr int kAnnouncedCharacters = 65'536;
inline constexpr int kAnsweredCharacters = 16'777'216;

// Lets Qt's accessibility ask TEdit boxes through their own interface. Safe
// to call more than once: the factory is installed once.
void InstallEditAccessible();

// The characters from `from` on that an event would carry (at most
// kAnnouncedCharacters), as they are shown.
QString AnnouncedText(const TEdit& edit, int from);
// Tells a screen reader that the whole text was replaced: `removed` (from
// AnnouncedText before the change) went, the box's text came.
void AnnounceReplaced(TEdit& edit, const QString& removed);
// Tells a screen reader that the characters from `at` to the end were
// appended.
void AnnounceInserted(TEdit& edit, int at);

}  // namespace vantoril
