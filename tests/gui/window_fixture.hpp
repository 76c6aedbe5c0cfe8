// A real window for one test: the main window and its record built as the
// program builds them, plus ways to find, read and answer the dialogs it opens
// and to wait until its background work has settled.
#pragma once

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/screens/action_buttons.hpp"
#include "gui/screens/main_window.hpp"
#include "gui/screens/operation_log.hpp"
#include "gui/screens/status_view.hpp"
#include "gui/screens/velun_gui.hpp"
#include "workflows/manager.hpp"

class QMessageBox;
class QPushButton;

namespace gui_tests {

// The window with its record; the widget tree is built and the window shown.
class Window {
public:
    explicit Window(workflows::Settings settings);
    explicit Window();  // the default settings, read from HOME like the program does
    ~Window();

    gui::screens::MainWindow window;
    gui::screens::VelunGUI gui;
};

// Settings for a test: the working directory given, the build's base domain,
// the loopback address, quiet.
workflows::Settings settingsIn(const std::string& workDir);

// A dark desktop theme, as a platform theme would hand it over.
QPalette darkPalette();

// Every visible dialog with this object name ("infoDialog", "errorDialog",
// "confirmDialog", "busyDialog", ...), oldest first.
QList<QDialog*> visibleDialogs(const QString& objectName);
// The visible message boxes of one kind, as "title|text" for easy comparison.
QStringList messageBoxTexts(const QString& objectName);
// Closes every dialog that is still open.
void closeAllDialogs();
// Presses "Yes" or "No" in the one open confirmation dialog; false when none is open.
bool answerConfirmation(bool yes);

// Waits until no background task runs, no busy dialog is open and every change
// the tasks queued has reached the widgets; false on timeout.
bool waitUntilSettled(gui::screens::VelunGUI& gui, int timeoutMs = 30000);

// Notes every dialog that is shown, so a test can see dialogs that came and went.
class DialogRecorder : public QObject {
public:
    struct Shown {
        QString objectName;
        QString title;
        QString buttonText;  // the busy dialog's button, else empty
    };
    DialogRecorder();
    ~DialogRecorder() override;
    const std::vector<Shown>& shown() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<Shown> shown_;
};

// Holds a background task until opened; opens itself when destroyed, so a
// failing test never leaves a task (and the window waiting for it) hanging.
// Declare it after the Window, so it is destroyed first.
class Gate {
public:
    ~Gate() { open(); }
    void open() { open_ = true; }
    void wait() const {
        while (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    std::atomic<bool> open_ = false;
};

// The seven action buttons: the six of the grid and "Refresh Status".
QList<QPushButton*> allActionButtons(const gui::screens::VelunGUI& gui);

// The log's lines as the window holds them.
QStringList logLines(const gui::screens::VelunGUI& gui);

// The log markers, byte for byte.
inline const std::string kInfo = "\xE2\x84\xB9\xEF\xB8\x8F  ";
inline const std::string kWarning = "\xE2\x9A\xA0\xEF\xB8\x8F  ";
inline const std::string kError = "\xE2\x9D\x8C ";
inline const std::string kSuccess = "\xE2\x9C\x85 ";

}  // namespace gui_tests
