// The operation log of the "Control Panel" tab: one text of lines joined by
// single line feeds, grown by the workflows and cleared when one begins.
#pragma once

#include <QPlainTextEdit>
#include <string>

namespace gui::screens {

class OperationLog : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit OperationLog(QWidget* parent);

    // Adds a line, with a line feed before it unless the log is empty.
    void appendLine(const std::string& line);
    // Empties the log, so its placeholder shows again.
    void clearLines();
    // The log's exact text; the widget may show some bytes differently.
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace gui::screens
