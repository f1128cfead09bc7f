#pragma once
// What a copy of the result box puts on the clipboard or the primary
// selection: the selected characters of a text that it shares with the box.
// They are converted only when a program asks for them, and only when the
// memory left holds them and what Qt makes of them: otherwise the program
// gets nothing, and the error box says why once the event loop turns.
#include <QMimeData>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <string>

namespace vantoril {

class SelectionData final : public QMimeData {
 public:
  SelectionData(std::shared_ptr<const std::string> text, std::size_t from, std::size_t to);

  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& format) const override { return IsText(format); }

 protected:
  // Every byte that is not printable ASCII is given as "?". Throws nothing.
  QVariant retrieveData(const QString& format, QMetaType type) const override;

 private:
  static bool IsText(const QString& format) {
    return format == QLatin1String("text/plain") || format == QLatin1String("text/plain;charset=utf-8");
  }

  std::shared_ptr<const std::string> text_;
  std::size_t from_, to_;
};

}  // namespace vantoril
