#pragma once
// A group box of radio items, one column, at most one item selected.
#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>
#include <vector>

class QRadioButton;

namespace vantoril {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* parent = nullptr);

  // Replaces the items; none is selected afterwards.
  void SetItems(const QStringList& captions);
  int Count() const { return static_cast<int>(items_.size()); }
  QRadioButton* Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }

  // The selected item, or -1 when none is.
  int ItemIndex() const;
  // Values below -1 select nothing, values past the last item select the last.
  void SetItemIndex(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ArrangeItems();
  // Only the selected item is reached by Tab; with none selected, Tab passes
  // the whole list by. A click still focuses any item.
  void UpdateFocusPolicies();

  QButtonGroup group_;
  std::vector<QRadioButton*> items_;  // children of this box
};

}  // namespace vantoril
