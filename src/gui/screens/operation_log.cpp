// The operation log. The exact text is kept beside the widget, which shows
// controls, overrides and bytes that are not UTF-8 escaped.
#include "gui/screens/operation_log.hpp"

#include "gui/screens/output_line.hpp"
#include "gui/screens/read_only_text.hpp"
#include "workflows/log_text.hpp"

namespace gui::screens {

OperationLog::OperationLog(QWidget* parent) : QPlainTextEdit(parent) {
    makeReadOnlyText(this, QStringLiteral("logArea"), QStringLiteral("Operation logs will appear here..."));
    setAccessibleName(QStringLiteral("Operation log"));
    setAccessibleDescription(QStringLiteral("The steps of the last operation, one line each, newest last"));
}

void OperationLog::appendLine(const std::string& line) {
    const bool wasEmpty = text_.empty();
    workflows::appendLogLine(text_, line);
    // appendPlainText starts a new block, which is the line feed; an empty log
    // must take the line as its whole text instead.
    const QString shown = shownText(line, internal::common::LineFeeds::Keep);
    if (wasEmpty) {
        setPlainText(shown);
    } else {
        appendPlainText(shown);
    }
}

void OperationLog::clearLines() {
    text_.clear();
    clear();
}

}  // namespace gui::screens
