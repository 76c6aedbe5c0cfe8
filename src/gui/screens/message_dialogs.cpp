// Window-modal message boxes that delete themselves when closed.
#include "gui/screens/message_dialogs.hpp"

#include <QMessageBox>

namespace gui::screens {

namespace {

QMessageBox* openMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& objectName,
                            const QString& title, const QString& message) {
    auto* box = new QMessageBox(icon, title, message, QMessageBox::Ok, parent);
    box->setObjectName(objectName);
    // Error texts come from outside (paths, server replies): never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Named by its title; the message is read after it.
    box->setAccessibleDescription(message);
    box->open();
    return box;
}

}  // namespace

QMessageBox* openInformationDialog(QWidget* parent, const QString& title, const QString& message) {
    return openMessageBox(parent, QMessageBox::Information, QStringLiteral("infoDialog"), title, message);
}

QMessageBox* openErrorDialog(QWidget* parent, const QString& title, const QString& message) {
    return openMessageBox(parent, QMessageBox::Critical, QStringLiteral("errorDialog"), title, message);
}

QMessageBox* openWarningDialog(QWidget* parent, const QString& title, const QString& message) {
    return openMessageBox(parent, QMessageBox::Warning, QStringLiteral("warningDialog"), title, message);
}

}  // namespace gui::screens
