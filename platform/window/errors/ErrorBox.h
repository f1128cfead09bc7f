#pragma once
// The program's error box, the title it carries, and the end of the program,
// from which on no box may hold it up.
#include <QString>
#include <string>
#include <string_view>

namespace vantoril {

// The application title, the caption of the program's error boxes: the
// executable's file name without its folder, cut before its first ".", every
// letter after the first in lower case, the first as it is
// ("/opt/PASSGEN.EXE" gives "Passgen", "vantoril" stays "vantoril"). The
// main window has its own caption, "Vantoril".
QString ApplicationTitle(const QString& executable_path);

// The text the box shows: the message, with a "." added when its last
// character sorts after ".".
QString ErrorBoxText(const QString& message);

// Shows the error box at once and waits for OK: error icon, one OK button,
// the application title as caption. Once the program is ending, writes the
// error line instead.
void ShowErrorBox(const QString& message);

// `text` as one of the program's lines on standard error: "vantoril : "
// first, a newline last.
std::string ErrorLine(std::string_view text);
// The box's text as one line on standard error (ErrorLine).
void WriteErrorLine(const QString& message);
// From now on only the lines of WriteErrorLine reach standard error;
// whatever else is written there (by Qt, by the X library) is discarded.
void KeepOnlyErrorLines();

// From the moment the program is ending (a termination signal came, or the
// display is gone), no box may hold up the end: the error box that is open
// is dismissed, and every later error is written as one line on standard
// error instead, "vantoril : " followed by the text the box would show.
void BeginEnding();
bool Ending();

}  // namespace vantoril
