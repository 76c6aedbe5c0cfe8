// The Yes/No question of the workflows: a question icon, the message, "No" on
// the left and the emphasised "Yes" on the right, whatever the desktop's own
// button order would be.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

namespace gui::screens {

class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmDialog(QWidget* parent, const QString& title, const QString& message);

    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }

private:
    QPushButton* yes_;
    QPushButton* no_;
};

}  // namespace gui::screens
