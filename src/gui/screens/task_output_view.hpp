// The "Task Output" tab: the last operations, each under a heading with the
// time it began, its name and how it ended, holding its marked log lines and
// everything it printed (the core's progress lines and, in verbose mode,
// Docker's own output), kept after the log above has been cleared.
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include "gui/screens/operation_history.hpp"

namespace gui::screens {

class TaskOutputView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TaskOutputView(QWidget* parent);

    // Opens an operation under its heading; named by its first line unless `name` is given.
    void beginOperation(const QString& name = {});
    bool operationOpen() const { return history_.open(); }
    // Adds one line to the operation; the view follows it unless the reader has scrolled up.
    void addLine(const QString& line);
    // Ends the operation with `outcome` in its heading.
    void finishOperation(const QString& outcome);
    // The newest operation with its heading, for the busy dialog's details.
    QString newestOperationText() const { return history_.newestText(); }

protected:
    // Opened on the newest lines, unless the reader had scrolled up before.
    void showEvent(QShowEvent* event) override;

private:
    void showAll();
    void scrollToNewest();

    OperationHistory history_;
    // Whether the view follows the newest line; it is kept while the tab is not shown.
    bool following_ = true;
};

}  // namespace gui::screens
