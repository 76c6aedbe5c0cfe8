// The "Task Output" tab: everything the last task printed (the core's progress
// lines and, in verbose mode, Docker's own output), kept after its busy dialog
// has gone and until the next task begins.
#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace gui::screens {

class TaskOutputView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TaskOutputView(QWidget* parent);

    // Forgets the previous task's output.
    void beginTask();
    // Adds one line; the view follows it unless the reader has scrolled up.
    void addLine(const QString& line);
};

}  // namespace gui::screens
