#pragma once
// The result box for a screen reader: its text, caret and selection, and
// what it is told when the text changes.
//
// A screen reader speaks what it is handed, and works on every offset of a
// selection it is told of (Orca builds a set of them): so no answer, no
// event and no selection hands it more than kSpokenCharacters, whatever the
// password's length (see the README for the figures this bound comes
// from). A text-changed event carries at most that many of the characters
// removed or inserted (their beginning; the event's length is that of the
// part carried); a question about the text is answered with at most that
// many (a line longer than that is cut to that many characters around the
// offset asked about); a selection longer than that is told as its part at
// the caret's end. A word or a sentence is looked for near its offset, so
// that the answer comes at once at any length; one longer than the bound (a
// password of letters only is one word) is cut to that many characters
// around the offset. The whole text is one run without attributes. The
// character count and the caret are always exact, and so are the selection
// that a copy takes and every other operation of the box itself.
#include <QString>

namespace vantoril {

class TEdit;

inline constexpr int kSpokenCharacters = 8'192;

// Lets Qt's accessibility ask TEdit boxes through their own interface, and
// makes the boxes tell a screen reader of their changes through the three
// below (TEdit::SetAnnouncer). Called before a box shows any text. Safe to
// call more than once: the factory is installed once.
void InstallEditAccessible();

// The characters from `from` on that an event would carry (at most
// kSpokenCharacters), as they are shown. These three do nothing while no
// assistive technology is active.
QString AnnouncedText(const TEdit& edit, int from);
// Tells a screen reader that the whole text was replaced: `removed` (from
// AnnouncedText before the change) went, the box's text came.
void AnnounceReplaced(TEdit& edit, const QString& removed);
// Tells a screen reader that the characters from `at` to the end were
// appended.
void AnnounceInserted(TEdit& edit, int at);

}  // namespace vantoril
