#include "app/SelectionData.h"

#include <QByteArray>
#include <algorithm>

#include "app/LineWidths.h"

namespace vantoril {

QVariant SelectionData::retrieveData(const QString& format, QMetaType type) const {
  if (!IsText(format)) return {};
  QByteArray bytes(static_cast<qsizetype>(to_ - from_), Qt::Uninitialized);
  std::transform(text_->begin() + static_cast<std::ptrdiff_t>(from_), text_->begin() + static_cast<std::ptrdiff_t>(to_),
                 bytes.begin(), PairAdvances::Shown);
  if (type.id() == QMetaType::QString) return QString::fromLatin1(bytes);
  return bytes;  // ASCII: the same bytes in UTF-8 and Latin-1
}

}  // namespace vantoril
