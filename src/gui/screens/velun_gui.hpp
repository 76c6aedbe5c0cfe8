// VelunGUI: the window record. It composes the main window from its parts (the
// settings panel, the action buttons, the operation log, the container status
// and the task output), connects their signals to the workflows, and is the
// workflows' front end: every Ui call, from whichever thread, reaches the
// widgets on the GUI thread in the order it was made.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "internal/common/output_stream.hpp"
#include "workflows/manager.hpp"
#include "workflows/ui.hpp"

class QLabel;
class QTabWidget;
class QWidget;

namespace gui::live {
class LiveStatus;
}  // namespace gui::live

namespace gui::screens {

using live::LiveStatus;
class ActionButtons;
class BusyDialog;
class HistoryView;
class LogsView;
class MainWindow;
class OperationLog;
class SettingsPanel;
class StatusView;
class TaskOutputView;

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
    // Makes what BuildUI leaves to its first need (the container table), for
    // the time just after the window is first on screen.
    void CompleteUI();

    // The workflows, with the settings and the loaded record they work on.
    workflows::Manager& manager() { return manager_; }

    // The parts of the window; none exists before BuildUI but the status line.
    // The status view makes its table on first need.
    QLabel* statusLabel() const { return statusLabel_; }
    // "Update available", beside the status line; shown once a check at start found one.
    QLabel* updateAvailableLabel() const { return updateAvailable_; }
    QTabWidget* tabs() const { return tabs_; }
    SettingsPanel* settingsPanel() const { return settingsPanel_; }
    ActionButtons* buttons() const { return buttons_; }
    OperationLog* operationLog() const { return log_; }
    StatusView* statusView() const { return statusView_; }
    TaskOutputView* taskOutput() const { return taskOutput_; }
    LiveStatus* liveStatus() const { return liveStatus_; }
    LogsView* logsView() const { return logsView_; }
    HistoryView* historyView() const { return historyView_; }

    // Tells the operator how a long task ended when the window is not the
    // active one; by default a desktop notification (summary, body, failed).
    using Notifier = std::function<void(const QString& summary, const QString& body, bool failed)>;
    void setNotifier(Notifier notifier) { notifier_ = std::move(notifier); }

    // Whether a background task is still running, and waiting for all of them.
    bool hasRunningTasks() const { return manager_.tasks().running() > 0; }
    void waitForTasks() { manager_.tasks().waitAll(); }

    // workflows::Ui
    void appendLog(const std::string& line) override;
    void clearLog() override;
    void setStatusLine(const std::string& text) override;
    void setStatusText(const std::string& text) override;
    void setStatusNotInstalled() override;
    void showInfo(const std::string& title, const std::string& message) override;
    void showError(const std::string& title, const std::string& message) override;
    void showWarning(const std::string& title, const std::string& message) override;
    void showDiagnostics(const internal::diagnostics::Report& report) override;
    void confirm(const std::string& title, const std::string& message,
                 std::function<void(bool)> onAnswer) override;
    void confirmDefaultNo(const std::string& title, const std::string& message,
                          std::function<void(bool)> onAnswer) override;
    // Yes, No and Cancel buttons; Enter, Escape and closing are Cancel.
    void choose(const std::string& title, const std::string& message,
                std::function<void(Choice)> onAnswer) override;
    // A save dialog opened on `suggested`.
    void chooseFileToWrite(const std::string& title, const std::string& suggested,
                           std::function<void(std::optional<std::string>)> onChosen) override;
    void showBusy(const std::string& title, const std::string& buttonLabel) override;
    void closeBusy() override;
    void setButtonStates(const workflows::ButtonStates& states) override;
    void workflowFinished(const internal::common::Result<void>& result) override;
    void runRecorded(const internal::config::RunRecord& record) override;

private:
    // The parts of the tree, each wired to the workflows; BuildUI calls them in this order.
    SettingsPanel* createSettingsPanel();
    ActionButtons* createActionButtons();
    StatusView* createStatusView();
    // The logs tab, opened on a service by a double click on its row in the container table.
    LogsView* createLogsView();
    QStringList tableServices() const;
    // The History tab, and the history read again in the background for it
    // and for the Container Status tab's last backup.
    HistoryView* createHistoryView();
    void reloadHistory();
    // The Logs tab in front, on `service` (empty: every service).
    void showLogsOf(const QString& service);
    // The check for a newer release at start, in the background.
    void startUpdateCheck();
    // "Update available" shown or hidden by `answer` (run in the background)
    // for the loaded installation; hidden without one.
    void showUpdateAnswer(bool (*answer)(const std::string& workDir, const std::string& installDir));

    void ask(const std::string& title, const std::string& message, std::function<void(bool)> onAnswer,
             bool defaultNo);
    // Runs `change` at once on the GUI thread, else queues it there; queued
    // changes from one thread keep their order.
    void onGuiThread(std::function<void()> change);
    // One line of the output stream, for the task output and the busy dialog.
    void addTaskOutput(const QString& line);
    // The close guard: holds the window open while a task runs and says so.
    bool mayClose();
    void closeWhenTasksHaveFinished();
    // Tells the desktop how the long task under way ended, when nobody watches the window.
    void notifyTaskEnded(const QString& task, const internal::common::Result<void>& result);

    MainWindow* window_;
    QLabel* statusLabel_;
    QLabel* updateAvailable_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    SettingsPanel* settingsPanel_ = nullptr;
    ActionButtons* buttons_ = nullptr;
    OperationLog* log_ = nullptr;
    StatusView* statusView_ = nullptr;
    TaskOutputView* taskOutput_ = nullptr;
    LiveStatus* liveStatus_ = nullptr;
    LogsView* logsView_ = nullptr;        // a widget of the window, which outlives this record
    HistoryView* historyView_ = nullptr;  // the same
    // Lines the core prints reach the task output through it, queued in order.
    std::unique_ptr<internal::common::ScopedOutputListener> outputListener_;
    workflows::Manager manager_;
    // The container table's reads, apart from the workflows' tasks: they come
    // and go with the engine's events, and neither hold the window open nor
    // keep a workflow from counting as finished.
    workflows::TaskRunner containerReads_;
    QPointer<BusyDialog> busy_;
    QPointer<BusyDialog> finishingNotice_;
    bool closeRequested_ = false;
    // The busy title of the long task under way, until its workflow reports how it ended.
    QString runningTask_;
    Notifier notifier_;
};

}  // namespace gui::screens
