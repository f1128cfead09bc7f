#include "controls/group/RadioGroup.h"

#include <QEvent>
#include <QFontMetrics>
#include <QRadioButton>
#include <algorithm>

#include "controls/group/GroupBoxStyle.h"

namespace vantoril {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {
  group_.setExclusive(true);
  connect(&group_, &QButtonGroup::idToggled, this, [this] { UpdateFocusPolicies(); });
}

void TRadioGroup::SetItems(const QStringList& captions) {
  for (QRadioButton* item : items_) delete item;
  items_.clear();
  for (const QString& caption : captions) {
    auto* item = new QRadioButton(caption, this);
    group_.addButton(item, static_cast<int>(items_.size()));
    items_.push_back(item);
    if (items_.size() > 1) setTabOrder(items_[items_.size() - 2], item);
  }
  ArrangeItems();
  // Shown once placed: an item shown at no size of its own would first be
  // measured for one.
  for (QRadioButton* item : items_) item->show();
  UpdateFocusPolicies();
}

int TRadioGroup::ItemIndex() const { return group_.checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (items_.empty()) return;
  index = std::clamp(index, -1, Count() - 1);
  if (index < 0) {
    // An exclusive group keeps one button checked; let go of it for a moment.
    group_.setExclusive(false);
    for (QRadioButton* item : items_) item->setChecked(false);
    group_.setExclusive(true);
    UpdateFocusPolicies();
  } else {
    Item(index)->setChecked(true);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeItems();
}

void TRadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) ArrangeItems();
}

void TRadioGroup::ArrangeItems() {
  if (items_.empty()) return;
  // The items share the room below the caption evenly, one row each.
  const QFontMetrics metrics = fontMetrics();
  const int caption = metrics.height();
  const int margin = std::max(1, caption / 3);
  const int top = caption + margin;
  const int room = height() - top - margin;
  const int row = std::max(1, room / Count());
  const int first = top + (room - row * Count()) / 2;
  for (int i = 0; i < Count(); ++i)
    Item(i)->setGeometry(CaptionInset(metrics), first + i * row, width() - CaptionInset(metrics, 2), row);
}

void TRadioGroup::UpdateFocusPolicies() {
  for (QRadioButton* item : items_) item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace vantoril
