#pragma once
// What a copy of the result box puts on the clipboard or the primary
// selection: the selected characters of a text that it shares with the box,
// and the mark that password managers and clipboard managers read as "a
// secret: keep no copy" (x-kde-passwordManagerHint, "secret").
//
// Another program asking for the text is answered from the shared bytes
// themselves, a part at a time, with no copy of the whole (SelectionRequests).
// Where Qt answers instead (a request of several forms at once that mixes
// text with other forms, a reader in this program), the characters are
// converted only when asked for, and the program holds at most one converted
// copy at a time, whatever the requests:
// every answer of the same characters shares it (a MULTIPLE request of many
// forms, many programs at once, a transfer never read), and it is let go
// about a second after the last transfer that held it ends. A request for
// other characters while a copy is still being sent gets nothing. A copy is
// made only when the memory left holds it: otherwise the program gets
// nothing, and the error box says why once the event loop turns.
#include <QMimeData>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/window/x11/selection/SelectionRequests.h"

namespace vantoril {

class SelectionData final : public QMimeData, public OffersSharedText {
 public:
  SelectionData(std::shared_ptr<const std::string> text, std::size_t from, std::size_t to);

  QStringList formats() const override;
  bool hasFormat(const QString& format) const override { return IsText(format) || IsHint(format); }
  SharedText Shared() const override;

 protected:
  // Every byte that is not printable ASCII is given as "?". Throws nothing.
  QVariant retrieveData(const QString& format, QMetaType type) const override;

 private:
  static bool IsText(const QString& format) {
    return format == QLatin1String("text/plain") || format == QLatin1String("text/plain;charset=utf-8");
  }
  static bool IsHint(const QString& format) { return format == QLatin1String("x-kde-passwordManagerHint"); }

  std::shared_ptr<const std::string> text_;
  std::size_t from_, to_;
};

}  // namespace vantoril
