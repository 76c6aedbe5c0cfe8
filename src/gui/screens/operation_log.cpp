// The operation log: one text, lines joined by single line feeds. The exact
// text is kept beside the widget, which may show some characters differently.
#include <QPlainTextEdit>

#include "gui/screens/velun_gui.hpp"
#include "workflows/log_text.hpp"

namespace gui::screens {

void VelunGUI::appendLog(const std::string& line) {
    onGuiThread([this, line] {
        const bool wasEmpty = logText_.empty();
        workflows::appendLogLine(logText_, line);
        if (!logArea) return;
        // appendPlainText starts a new block, which is the line feed; an empty
        // log must take the line as its whole text instead.
        if (wasEmpty) {
            logArea->setPlainText(QString::fromStdString(line));
        } else {
            logArea->appendPlainText(QString::fromStdString(line));
        }
    });
}

void VelunGUI::clearLog() {
    onGuiThread([this] {
        logText_.clear();
        if (logArea) logArea->clear();
    });
}

}  // namespace gui::screens
