// VelunGUI: the window record. It builds the widget tree of the main window,
// forwards button presses and settings edits to the workflows, and is their
// front end: every Ui call, from whichever thread, reaches the widgets on the
// GUI thread in the order it was made.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "workflows/manager.hpp"
#include "workflows/ui.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace gui::screens {

class BusyDialog;
class MainWindow;

class VelunGUI : public QObject, public workflows::Ui {
    Q_OBJECT
public:
    // Creates the record for `window` with the default settings (or the given
    // ones); nothing is read from disk until BuildUI.
    explicit VelunGUI(MainWindow* window, workflows::Settings settings = workflows::defaultSettings());
    // Waits for every background task still running.
    ~VelunGUI() override;
    VelunGUI(const VelunGUI&) = delete;
    VelunGUI& operator=(const VelunGUI&) = delete;

    // Reads the installation record, then builds the widget tree once and
    // returns its root (a tab container) for the window's content.
    QWidget* BuildUI();

    // The window record's fields. The widgets belong to the window.
    MainWindow* window;
    QPlainTextEdit* logArea = nullptr;
    QLabel* statusLabel;
    QPlainTextEdit* statusArea = nullptr;
    QPushButton* installButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* statusButton = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* openBrowserButton = nullptr;

    // The settings and the loaded record live in the workflows' Manager.
    workflows::Manager& manager() { return manager_; }
    workflows::Settings settings() const { return manager_.settings(); }
    std::string workDir() const { return manager_.workDir(); }
    std::string baseURL() const { return manager_.baseURL(); }
    std::string ipAddress() const { return manager_.ipAddress(); }
    bool verbose() const { return manager_.verbose(); }
    std::optional<workflows::Config> cfg() const { return manager_.cfg(); }

    // Parts of the tree; BuildUI calls them in this order.
    void loadConfig();
    QWidget* createSettingsPanel();
    QWidget* createActionButtons();

    void updateButtonStates() { manager_.updateButtonStates(); }
    void disableAllButtons() { manager_.disableAllButtons(); }
    void logInfo(const std::string& message) { manager_.logInfo(message); }
    void logWarning(const std::string& message) { manager_.logWarning(message); }
    void logError(const std::string& message) { manager_.logError(message); }
    void logSuccess(const std::string& message) { manager_.logSuccess(message); }

    // What the buttons run, and the later steps of the workflows that ask first.
    void handleInstall() { manager_.handleInstall(); }
    void continueInstall() { manager_.continueInstall(); }
    bool hasAdminPrivileges() const { return manager_.hasAdminPrivileges(); }
    workflows::Result<std::string> checkDocker() { return manager_.checkDocker(); }
    static workflows::DialogText analyzeDockerError(const workflows::Error& error) {
        return workflows::Manager::analyzeDockerError(error);
    }
    void handleStart() { manager_.handleStart(); }
    void handleStop() { manager_.handleStop(); }
    void handleStatus() { manager_.handleStatus(); }
    void handleUpdate() { manager_.handleUpdate(); }
    void performUpdate() { manager_.performUpdate(); }
    void handleRemove() { manager_.handleRemove(); }
    void performRemoval() { manager_.performRemoval(); }
    void handleOpenBrowser() { manager_.handleOpenBrowser(); }

    // The log's exact text (the widget may show some characters differently).
    // GUI thread only.
    const std::string& logText() const { return logText_; }
    // Whether a background task is still running, and waiting for all of them.
    bool hasRunningTasks() const { return manager_.tasks().running() > 0; }
    void waitForTasks() { manager_.tasks().waitAll(); }

    // workflows::Ui
    void appendLog(const std::string& line) override;
    void clearLog() override;
    void setStatusLine(const std::string& text) override;
    void setStatusText(const std::string& text) override;
    void showInfo(const std::string& title, const std::string& message) override;
    void showError(const std::string& title, const std::string& message) override;
    void confirm(const std::string& title, const std::string& message,
                 std::function<void(bool)> onAnswer) override;
    void showBusy(const std::string& title, const std::string& buttonLabel) override;
    void closeBusy() override;
    void setButtonStates(const workflows::ButtonStates& states) override;

private:
    // Runs `change` at once on the GUI thread, else queues it there; queued
    // changes from one thread keep their order.
    void onGuiThread(std::function<void()> change);
    // The close guard: holds the window open while a task runs and says so.
    bool mayClose();
    void closeWhenTasksHaveFinished();

    workflows::Manager manager_;
    std::string logText_;
    QPointer<BusyDialog> busy_;
    QPointer<BusyDialog> finishingNotice_;
    bool closeRequested_ = false;
};

}  // namespace gui::screens
