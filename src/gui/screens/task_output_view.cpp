// The task output tab.
#include "gui/screens/task_output_view.hpp"

#include <QScrollBar>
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
    const bool following = bar->value() == bar->maximum();
    const int kept = bar->value();
    setPlainText(history_.text());
    bar->setValue(following ? bar->maximum() : kept);
}

}  // namespace gui::screens
