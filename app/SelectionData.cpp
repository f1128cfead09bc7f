#include "app/SelectionData.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <new>

#include "app/LineWidths.h"
#include "platform/window/DeferredReport.h"
#include "platform/window/SelectionRequests.h"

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

}  // namespace

SelectionData::SelectionData(std::shared_ptr<const std::string> text, std::size_t from, std::size_t to)
    : text_(std::move(text)), from_(from), to_(to) {
  WatchSelectionRequests();
}

QVariant SelectionData::retrieveData(const QString& format, QMetaType type) const try {
  if (!IsText(format)) return {};
  const auto first = text_->begin() + static_cast<std::ptrdiff_t>(from_);
  const auto last = text_->begin() + static_cast<std::ptrdiff_t>(to_);
  const std::size_t count = to_ - from_;
  const bool as_string = type.id() == QMetaType::QString;
  // The answer, and Qt's own conversion of it where it makes one, are made
  // only when they fit together.
  const std::size_t need = (as_string ? 2 * count : count) + (RequestConvertsText() ? 3 * count : 0);
  if (!RoomFor(need)) throw std::bad_alloc();
  if (as_string) {
    QString characters(static_cast<qsizetype>(count), Qt::Uninitialized);
    std::transform(first, last, characters.begin(), [](char c) { return QChar(PairAdvances::Shown(c)); });
    return characters;
  }
  QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
  std::transform(first, last, bytes.begin(), PairAdvances::Shown);
  return bytes;  // ASCII: the same bytes in UTF-8 and Latin-1
} catch (...) {
  ReportCurrentExceptionLater(kNoMemoryToPaste);
  return {};
}

}  // namespace vantoril
