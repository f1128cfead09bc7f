#include "controls/clipboard/SelectionData.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimerEvent>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>

#include "controls/text/LineWidths.h"
#include "platform/window/errors/DeferredReport.h"
#include "platform/window/x11/selection/SelectionRequests.h"

namespace vantoril {

namespace {

const char kNoMemoryToPaste[] =
    "Impossible de transmettre la sélection à un autre programme : la mémoire est insuffisante.";

// Whether `bytes` more could be had now: asked for and given back at once,
// untouched.
bool RoomFor(std::size_t bytes) {
  void* volatile probe = std::malloc(bytes);
  const bool room = probe != nullptr;
  std::free(probe);
  return room;
}

// Characters `from` to `to` of `text` as they are shown, in a new array;
// std::bad_alloc when the memory left cannot hold them.
QByteArray Converted(const std::string& text, std::size_t from, std::size_t to) {
  if (!RoomFor(to - from)) throw std::bad_alloc();
  QByteArray bytes(static_cast<qsizetype>(to - from), Qt::Uninitialized);
  std::transform(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
                 bytes.begin(), PairAdvances::Shown);
  return bytes;  // ASCII: the same bytes in UTF-8 and Latin-1
}

// The program's one converted copy. Qt keeps a reference to the array it
// answers with until the transfer ends (a long text goes in parts, and a
// transfer nobody reads ends after a few seconds), so the copy is in use as
// long as anyone but this holds it; once nobody else has held it at a look,
// it is let go. The looks are a second apart, so that a program that asks
// again and again (some clipboard managers do) finds it still there.
class ConvertedCopy final : public QObject {
 public:
  explicit ConvertedCopy(QObject* application) : QObject(application) {}

  // Characters `from` to `to` of `text` as shown: the copy when it holds them,
  // otherwise a new copy, unless the one held is still in use (then none).
  std::optional<QByteArray> For(const std::shared_ptr<const std::string>& text, std::size_t from, std::size_t to) {
    const bool same = text_.lock() == text && from_ == from && to_ == to;
    if (!same) {
      if (!bytes_.isNull() && !bytes_.isDetached()) return std::nullopt;
      bytes_ = QByteArray();  // let go before the next one is made
      bytes_ = Converted(*text, from, to);
      text_ = text;
      from_ = from;
      to_ = to;
      look_.start(1000, this);
    }
    return bytes_;
  }

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != look_.timerId() || !bytes_.isDetached()) return;
    bytes_ = QByteArray();
    text_.reset();
    look_.stop();
  }

 private:
  QByteArray bytes_;
  std::weak_ptr<const std::string> text_;
  std::size_t from_ = 0, to_ = 0;
  QBasicTimer look_;
};

QPointer<ConvertedCopy> converted_copy;  // as long as the application object, once made

}  // namespace

SelectionData::SelectionData(std::shared_ptr<const std::string> text, std::size_t from, std::size_t to)
    : text_(std::move(text)), from_(from), to_(to) {
  WatchSelectionRequests();
}

QStringList SelectionData::formats() const {
  return {QStringLiteral("text/plain"), QStringLiteral("x-kde-passwordManagerHint")};
}

SharedText SelectionData::Shared() const { return {text_, from_, to_, &PairAdvances::Shown}; }

QVariant SelectionData::retrieveData(const QString& format, QMetaType type) const try {
  if (IsHint(format)) return QByteArray("secret");
  if (!IsText(format)) return {};
  if (type.id() == QMetaType::QString) {
    // Only a reader in this program asks for characters.
    const std::size_t count = to_ - from_;
    if (!RoomFor(2 * count)) throw std::bad_alloc();
    QString characters(static_cast<qsizetype>(count), Qt::Uninitialized);
    std::transform(text_->begin() + static_cast<std::ptrdiff_t>(from_),
                   text_->begin() + static_cast<std::ptrdiff_t>(to_), characters.begin(),
                   [](char c) { return QChar(PairAdvances::Shown(c)); });
    return characters;
  }
  if (!converted_copy && QCoreApplication::instance()) converted_copy = new ConvertedCopy(QCoreApplication::instance());
  if (!converted_copy) return Converted(*text_, from_, to_);
  if (std::optional<QByteArray> bytes = converted_copy->For(text_, from_, to_)) return *bytes;
  return {};  // another selection is still being sent
} catch (...) {
  ReportCurrentExceptionLater(kNoMemoryToPaste);
  return {};
}

}  // namespace vantoril
