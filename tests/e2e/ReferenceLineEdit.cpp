// A read-only QLineEdit holding the text of REFERENCE_TEXT, in a window
// titled "Référence", behind a button that Tab leaves for it: what the
// screen reader test compares the result box with, on the same bus.
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Référence"));
  auto* layout = new QHBoxLayout(&window);
  auto* before = new QPushButton(QStringLiteral("Avant"));
  auto* line_edit = new QLineEdit;
  line_edit->setReadOnly(true);
  line_edit->setAccessibleName(QStringLiteral("Texte de référence"));
  line_edit->setText(QString::fromLatin1(qgetenv("REFERENCE_TEXT")));
  layout->addWidget(before);
  layout->addWidget(line_edit);
  before->setFocus();
  window.show();
  return QApplication::exec();
}
