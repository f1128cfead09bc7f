/*
 * Builds one fixed-size window of plain Qt widgets and hands it back not yet shown, with no
 * signals connected. Each child is given a parent, so deleting the returned window frees the whole
 * tree.
 */
#include "bench/window/BareWindow.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

namespace vantoril::bench {

std::unique_ptr<QWidget> BareWindow() {
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle("Vantoril");
  window->setFixedSize(334, 288);
  auto* group = new QGroupBox("Mots de passe : ", window.get());
  group->setGeometry(0, 0, 334, 247);
  (new QLabel("Résultat :", group))->setGeometry(249, 41, 45, 13);
  (new QPushButton("Générer : ", group))->setGeometry(36, 29, 66, 25);
  auto* edit = new QLineEdit(group);
  edit->setReadOnly(true);
  edit->setGeometry(36, 63, 265, 21);
  auto* combo = new QComboBox(group);
  combo->setEditable(true);
  for (int i = 1; i <= 20; ++i) combo->addItem(QString::number(i));
  // Index 7 selects the entry 8, as the list starts at 1.
  combo->setCurrentIndex(7);
  combo->setGeometry(106, 33, 49, 21);
  auto* panel = new QFrame(window.get());
  // The panel starts where the group ends: 247 + 41 fills the window's height of 288.
  panel->setGeometry(0, 247, 334, 41);
  (new QPushButton("&Quitter", panel))->setGeometry(254, 8, 60, 25);
  auto* radios = new QGroupBox("Préférences : ", group);
  radios->setGeometry(36, 101, 265, 124);
  const char* items[] = {"Caractères seuls", "Caractères + chiffres", "Caractères, chiffres et caractères spéciaux",
                         "Chiffres seuls"};
  for (int i = 0; i < 4; ++i) {
    auto* item = new QRadioButton(items[i], radios);
    // The rows start at 15, 41, 67 and 93; the last ends at 119, inside the box's height of 124.
    item->setGeometry(8, 15 + 26 * i, 249, 26);
    item->setChecked(i == 2);
  }
  return window;
}

}  // namespace vantoril::bench
