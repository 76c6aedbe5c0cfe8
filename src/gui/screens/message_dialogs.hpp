// The information, warning and error dialogs: a title, the text exactly as given, the
// matching icon and one "OK" button. They open without waiting for the user.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace gui::screens {

QMessageBox* openInformationDialog(QWidget* parent, const QString& title, const QString& message);
QMessageBox* openErrorDialog(QWidget* parent, const QString& title, const QString& message);
QMessageBox* openWarningDialog(QWidget* parent, const QString& title, const QString& message);

}  // namespace gui::screens
