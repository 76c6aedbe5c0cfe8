// The modal dialog shown while a long task runs: a title, an endless progress
// bar and one button that closes the dialog without touching the task.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace gui::screens {

class BusyDialog : public QDialog {
    Q_OBJECT
public:
    // An empty `buttonLabel` leaves the button out (the dialog then closes only
    // when its owner closes it); an empty `message` leaves the text line out.
    BusyDialog(QWidget* parent, const QString& title, const QString& buttonLabel,
               const QString& message = {});

    QPushButton* button() const { return button_; }

private:
    QPushButton* button_ = nullptr;
};

}  // namespace gui::screens
