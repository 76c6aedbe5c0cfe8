// The task output tab.
#include "gui/screens/task_output_view.hpp"

#include "gui/screens/read_only_text.hpp"

namespace gui::screens {

// A read-only text area that gathers a task's output line by line and is emptied when the next
// task begins.
TaskOutputView::TaskOutputView(QWidget* parent) : QPlainTextEdit(parent) {
    makeOutputText(this, QStringLiteral("taskOutputArea"),
                   QStringLiteral("The output of the last task will appear here..."));
    setAccessibleName(QStringLiteral("Task output"));
    setAccessibleDescription(QStringLiteral(
        "Everything the last task printed, with Docker's own output when Verbose Output is on"));
}

void TaskOutputView::beginTask() { clear(); }

// Each call starts a new paragraph, so a line ending in a newline would leave an empty one.
void TaskOutputView::addLine(const QString& line) { appendPlainText(line); }

}  // namespace gui::screens
