// The modal dialog shown while a long task runs: a title, an endless progress
// bar and one button that closes the dialog without touching the task. A task's
// dialog also shows the newest line of the task's output and, behind a
// "Details" disclosure, all of it.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace gui::screens {

class ElidedLabel;

class BusyDialog : public QDialog {
    Q_OBJECT
public:
    // An empty `buttonLabel` leaves the button out (the dialog then closes only
    // when its owner closes it); an empty `message` leaves the text line out.
    BusyDialog(QWidget* parent, const QString& title, const QString& buttonLabel,
               const QString& message = {});

    // Adds the newest-line label and the "Details" disclosure, starting from
    // `outputSoFar` (lines joined by line feeds).
    void showTaskOutput(const QString& outputSoFar);
    // Adds one line of the task's output; ignored without showTaskOutput.
    void addOutputLine(const QString& line);

    QPushButton* button() const { return button_; }
    ElidedLabel* latestLine() const { return latest_; }
    QToolButton* detailsToggle() const { return toggle_; }
    QPlainTextEdit* details() const { return details_; }

private:
    void showLatest(const QString& line);
    void setDetailsShown(bool shown);

    QPushButton* button_ = nullptr;
    ElidedLabel* latest_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
};

}  // namespace gui::screens
