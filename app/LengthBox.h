#pragma once
// The length box's text in UTF-8, as the settings storage and the Generate
// command read and write it.
#include <QComboBox>
#include <QString>
#include <string>
#include <string_view>

namespace vantoril {

inline std::string LengthBoxText(const QComboBox& box) { return box.currentText().toStdString(); }

inline void SetLengthBoxText(QComboBox& box, std::string_view text) {
  box.setEditText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace vantoril
