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
    // `defaultNo`: Enter and the first focus give "No", for a question whose
    // "Yes" redoes or deletes what the operator may want to keep.
    ConfirmDialog(QWidget* parent, const QString& title, const QString& message, bool defaultNo = false);

    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }

private:
    QPushButton* yes_;
    QPushButton* no_;
};

}  // namespace gui::screens
