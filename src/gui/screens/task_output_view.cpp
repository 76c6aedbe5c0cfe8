// The task output tab.
#include "gui/screens/task_output_view.hpp"

#include <QScrollBar>
#include <QTextCursor>
#include <QTime>

#include "gui/screens/read_only_text.hpp"

namespace gui::screens {

TaskOutputView::TaskOutputView(QWidget* parent) : QPlainTextEdit(parent) {
    makeOutputText(this, QStringLiteral("taskOutputArea"),
                   QStringLiteral("Each operation's lines will appear here..."));
    setAccessibleName(QStringLiteral("Task output"));
    setAccessibleDescription(
        QStringLiteral("The last 20 operations, each under a heading with its time, name and outcome: its "
                       "log lines and what it printed, with Docker's own output when Verbose Output is on"));
}

void TaskOutputView::beginOperation(const QString& name) {
    history_.begin(QTime::currentTime(), name);
    showAll();
}

void TaskOutputView::addLine(const QString& line) {
    if (history_.add(line))
        appendPlainText(history_.lastLine());
    else
        showAll();
}

void TaskOutputView::finishOperation(const QString& outcome) {
    if (!history_.open()) return;
    history_.finish(outcome);
    showAll();
}

void TaskOutputView::showAll() {
    // Kept at the newest line only when the reader was there.
    QScrollBar* bar = verticalScrollBar();
    if (isVisible()) following_ = bar->value() == bar->maximum();
    const int kept = bar->value();
    setPlainText(history_.text());
    if (following_)
        scrollToNewest();
    else
        bar->setValue(kept);
}

void TaskOutputView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (following_) scrollToNewest();
}

void TaskOutputView::scrollToNewest() {
    // The cursor at the end, so that the view still shows it after its first layout;
    // at the start of the line, so that the view does not scroll sideways to it.
    moveCursor(QTextCursor::End);
    moveCursor(QTextCursor::StartOfLine);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    horizontalScrollBar()->setValue(0);
}

}  // namespace gui::screens
