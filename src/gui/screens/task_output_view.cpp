// The task output tab.
#include "gui/screens/task_output_view.hpp"

#include "gui/screens/read_only_text.hpp"

namespace gui::screens {

TaskOutputView::TaskOutputView(QWidget* parent) : QPlainTextEdit(parent) {
    makeOutputText(this, QStringLiteral("taskOutputArea"),
                   QStringLiteral("The output of the last task will appear here..."));
}

void TaskOutputView::beginTask() {
    clear();
}

void TaskOutputView::addLine(const QString& line) {
    appendPlainText(line);
}

}  // namespace gui::screens
