// The window record: its parts put together, their signals wired to the
// workflows, and the Ui the workflows report through.
#include "gui/screens/velun_gui.hpp"

#include <qdrawutil.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "gui/live/live_status.hpp"
#include "gui/screens/action_buttons.hpp"
#include "gui/screens/busy_dialog.hpp"
#include "gui/screens/confirm_dialog.hpp"
#include "gui/screens/container_table.hpp"
#include "gui/screens/desktop_notification.hpp"
#include "gui/screens/diagnostics_dialog.hpp"
#include "gui/screens/history_view.hpp"
#include "gui/screens/logs_view.hpp"
#include "gui/screens/main_window.hpp"
#include "gui/screens/message_dialogs.hpp"
#include "gui/screens/operation_log.hpp"
#include "gui/screens/output_line.hpp"
#include "gui/screens/settings_panel.hpp"
#include "gui/screens/status_view.hpp"
#include "gui/screens/task_output_view.hpp"
#include "internal/common/paths.hpp"
#include "internal/docker/logs.hpp"
#include "workflows/backup_workflow.hpp"
#include "workflows/button_rules.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/readiness.hpp"
#include "workflows/run_history_text.hpp"
#include "workflows/status_text.hpp"
#include "workflows/update_check_workflow.hpp"
#include "workflows/workflow.hpp"

namespace gui::screens {

namespace {

// Status texts and dialogs quote Docker, servers and records: a control or a
// right-to-left override in them is shown, not obeyed.
QString toQString(const std::string& text) { return shownText(text, internal::common::LineFeeds::Keep); }

// How an operation ended, for its heading in the task output.
QString outcomeWord(const internal::common::Result<void>& result) {
    if (result) return QStringLiteral("succeeded");
    const auto& error = result.error();
    if (workflows::isDeclined(error)) return QStringLiteral("cancelled");
    if (workflows::isNotReady(error)) return QStringLiteral("not ready");
    if (workflows::isUpdateAvailable(error)) return QStringLiteral("update available");
    return QStringLiteral("failed");
}

// The long tasks worth a notification when they end unwatched: the ones that
// take minutes. Start and stop are over before the operator has looked away.
bool worthNotifying(const QString& busyTitle) {
    return busyTitle == QStringLiteral("Installing VELUN") || busyTitle == QStringLiteral("Updating VELUN");
}

// The Control Panel page draws its dividing lines itself: a line is no
// control, and as a widget of its own it would reach assistive technology as a
// frame without a name.
class ControlPanel : public QWidget {
public:
    using QWidget::QWidget;

    // The room a divider takes in the page's column, as a sunken line's frame took.
    static constexpr int kDividerHeight = 3;

    // A line across the page halfway between the two.
    void divide(QWidget* above, QWidget* below) { dividers_.push_back({above, below}); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        QPainter painter(this);
        const QRect column = layout() != nullptr ? contentsRect() - layout()->contentsMargins() : rect();
        for (const auto& [above, below] : dividers_) {
            const int y = (above->geometry().bottom() + below->geometry().top() + 1) / 2 - 1;
            qDrawShadeLine(&painter, column.left(), y, column.right(), y, palette(), /*sunken=*/true,
                           /*lineWidth=*/1, /*midLineWidth=*/0);
        }
    }

private:
    std::vector<std::pair<QWidget*, QWidget*>> dividers_;
};

// The page inside a frameless scroll area: on a screen too short for its
// settings, buttons and log (a scale factor of 2 on 1080 lines), it scrolls
// rather than making the window taller than the screen.
QWidget* scrolledWhenShort(QWidget* page) {
    auto* scroll = new QScrollArea(page->parentWidget());
    scroll->setObjectName(QStringLiteral("controlPanelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Not a stop of its own: Tab goes through the page, which scrolls to each field it reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(page);
    scroll->setAccessibleName(page->accessibleName());
    return scroll;
}

}  // namespace

VelunGUI::VelunGUI(MainWindow* mainWindow, workflows::Settings settings)
    : window_(mainWindow),
      statusLabel_(new QLabel(QString::fromUtf8(workflows::kNotInstalledStatusLine), mainWindow)),
      manager_(*this, std::move(settings)),
      notifier_(sendDesktopNotification) {
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    // Its name is what it says ("Status: Installed ..."), read as it changes.
    statusLabel_->setAccessibleDescription(QStringLiteral("Whether VELUN is installed, and which version"));
    manager_.tasks().setOnAllFinished([this] {
        QMetaObject::invokeMethod(
            this, [this] { closeWhenTasksHaveFinished(); }, Qt::QueuedConnection);
    });
    window_->setCloseGuard([this] { return mayClose(); });
    // Called on the printing thread under the stream's lock: only queue the line.
    outputListener_ = std::make_unique<internal::common::ScopedOutputListener>(
        [this](internal::common::Channel, std::string_view piece) {
            QMetaObject::invokeMethod(
                this, [this, line = outputLine(piece)] { addTaskOutput(line); }, Qt::QueuedConnection);
        });
}

VelunGUI::~VelunGUI() {
    window_->setCloseGuard(nullptr);
    if (liveStatus_) liveStatus_->stop();
    if (logsView_) logsView_->stopReading();
    manager_.tasks().waitAll();
    containerReads_.waitAll();
    outputListener_.reset();
}

QWidget* VelunGUI::BuildUI() {
    manager_.loadConfig();
    tabs_ = new QTabWidget(window_);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setTabPosition(QTabWidget::North);

    auto* controlPanel = new ControlPanel(tabs_);
    settingsPanel_ = createSettingsPanel();
    buttons_ = createActionButtons();
    auto* controlLayout = new QVBoxLayout(controlPanel);
    statusLabel_->setParent(controlPanel);
    updateAvailable_ = new QLabel(QStringLiteral("Update available"), controlPanel);
    updateAvailable_->setObjectName(QStringLiteral("updateAvailableLabel"));
    updateAvailable_->setAccessibleName(QStringLiteral("Update available"));
    updateAvailable_->setAccessibleDescription(QStringLiteral(
        "The repository has newer deployment files than the installed ones: Update VELUN fetches them"));
    updateAvailable_->hide();
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(statusLabel_, 1);
    statusRow->addWidget(updateAvailable_);
    controlLayout->addLayout(statusRow);
    controlLayout->addSpacing(ControlPanel::kDividerHeight + controlLayout->spacing());
    controlLayout->addWidget(settingsPanel_);
    controlLayout->addSpacing(ControlPanel::kDividerHeight + controlLayout->spacing());
    controlLayout->addWidget(buttons_);
    controlPanel->divide(statusLabel_, settingsPanel_);
    controlPanel->divide(settingsPanel_, buttons_);
    // Made last: assistive technology lists a page's parts in the order they
    // joined it, which is then the order they are drawn in.
    log_ = new OperationLog(controlPanel);
    // The log takes every pixel the top region leaves, so it grows with the window.
    controlLayout->addWidget(log_, 1);

    statusView_ = createStatusView();
    taskOutput_ = new TaskOutputView(tabs_);
    liveStatus_ = new LiveStatus(
        statusView_, [this](std::function<void()> job) { containerReads_.run(std::move(job)); }, this);
    // The buttons exist now: the enabled states follow the record just read.
    manager_.updateButtonStates();

    // A page is said with its tab's name when a reader enters it.
    controlPanel->setAccessibleName(QStringLiteral("Control Panel"));
    statusView_->setAccessibleName(QStringLiteral("Container Status"));
    tabs_->addTab(scrolledWhenShort(controlPanel), QStringLiteral("Control Panel"));
    tabs_->addTab(statusView_, QStringLiteral("Container Status"));
    tabs_->addTab(taskOutput_, QStringLiteral("Task Output"));
    logsView_ = createLogsView();
    logsView_->setAccessibleName(QStringLiteral("Logs"));
    tabs_->addTab(logsView_, QStringLiteral("Logs"));
    historyView_ = createHistoryView();
    historyView_->setAccessibleName(QStringLiteral("History"));
    tabs_->addTab(historyView_, QStringLiteral("History"));
    tabs_->setCurrentIndex(0);
    reloadHistory();

    // Keyboard order is reading order: the settings, the buttons row by row,
    // then the log; the tab bar comes first, as it is drawn.
    QWidget* previous = settingsPanel_->findChild<QWidget*>(QStringLiteral("waitTimeoutSpin"));
    QWidget* const readingOrder[] = {buttons_->installButton(),
                                     buttons_->startButton(),
                                     buttons_->openBrowserButton(),
                                     buttons_->updateButton(),
                                     buttons_->stopButton(),
                                     buttons_->removeButton(),
                                     buttons_->backupButton(),
                                     buttons_->restoreButton(),
                                     buttons_->diagnosticsButton(),
                                     buttons_->rollbackButton(),
                                     log_};
    for (QWidget* next : readingOrder) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
    startUpdateCheck();
    return tabs_;
}

void VelunGUI::CompleteUI() { statusView_->table(); }

SettingsPanel* VelunGUI::createSettingsPanel() {
    auto* panel = new SettingsPanel(manager_.settings(), window_);
    connect(panel, &SettingsPanel::workDirEdited, this, [this](const QString& value) {
        manager_.setWorkDir(value.toStdString());
        if (historyView_) reloadHistory();
    });
    connect(panel, &SettingsPanel::baseUrlEdited, this,
            [this](const QString& value) { manager_.setBaseURL(value.toStdString()); });
    connect(panel, &SettingsPanel::ipAddressEdited, this,
            [this](const QString& value) { manager_.setIpAddress(value.toStdString()); });
    connect(panel, &SettingsPanel::verboseToggled, this,
            [this](bool checked) { manager_.setVerbose(checked); });
    connect(panel, &SettingsPanel::swarmChosen, this, [this](bool swarm) { manager_.setSwarm(swarm); });
    connect(panel, &SettingsPanel::snapshotToggled, this,
            [this](bool checked) { manager_.setUpdateSnapshot(checked); });
    if (auto* check = panel->findChild<QCheckBox*>(QStringLiteral("updateCheckCheck")))
        check->setChecked(workflows::loadUpdateCheckState(manager_.workDir()).enabled);
    connect(panel, &SettingsPanel::updateCheckToggled, this, [this](bool checked) {
        workflows::setUpdateCheckEnabled(manager_.workDir(), checked);
        // Ticked: checked now (or the day's answer shown), not only at the next start.
        if (checked) return startUpdateCheck();
        if (updateAvailable_) updateAvailable_->hide();
    });
    connect(panel, &SettingsPanel::waitTimeoutEdited, this,
            [this](int seconds) { manager_.setWaitTimeout(seconds); });
    return panel;
}

ActionButtons* VelunGUI::createActionButtons() {
    auto* grid = new ActionButtons(window_);
    connect(grid, &ActionButtons::installPressed, this, [this] { manager_.handleInstall(); });
    connect(grid, &ActionButtons::startPressed, this, [this] { manager_.handleStart(); });
    connect(grid, &ActionButtons::openBrowserPressed, this, [this] { manager_.handleOpenBrowser(); });
    connect(grid, &ActionButtons::updatePressed, this, [this] { manager_.handleUpdate(); });
    connect(grid, &ActionButtons::stopPressed, this, [this] { manager_.handleStop(); });
    connect(grid, &ActionButtons::removePressed, this, [this] { manager_.handleRemove(); });
    connect(grid, &ActionButtons::backupPressed, this, [this] {
        chooseFileToWrite("Back Up VELUN", workflows::defaultBackupPath(manager_.workDir()),
                          [this](std::optional<std::string> path) {
                              if (path) manager_.handleBackup(*path, false);
                          });
    });
    connect(grid, &ActionButtons::restorePressed, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            window_, QStringLiteral("Restore VELUN"), QString::fromStdString(manager_.workDir()),
            QStringLiteral("VELUN backups (*.tar.zst);;All files (*)"));
        if (!path.isEmpty()) manager_.handleRestore(path.toStdString());
    });
    connect(grid, &ActionButtons::diagnosticsPressed, this, [this] { manager_.handleDoctor(); });
    connect(grid, &ActionButtons::rollbackPressed, this, [this] { manager_.handleRollback(); });
    return grid;
}

void VelunGUI::startUpdateCheck() { showUpdateAnswer(workflows::backgroundUpdateCheck); }

void VelunGUI::showUpdateAnswer(bool (*answer)(const std::string& workDir, const std::string& installDir)) {
    const auto record = manager_.cfg();
    if (!record) {
        if (updateAvailable_) updateAvailable_->hide();
        return;
    }
    // The listing may take a while to come, or not at all: never on the GUI thread.
    containerReads_.run([this, answer, workDir = manager_.workDir(), installDir = record->InstallDir] {
        const bool available = answer(workDir, installDir);
        QMetaObject::invokeMethod(
            this, [this, available] { updateAvailable_->setVisible(available); }, Qt::QueuedConnection);
    });
}

StatusView* VelunGUI::createStatusView() {
    auto* view = new StatusView(tabs_);
    connect(view, &StatusView::refreshRequested, this, [this] {
        manager_.handleStatus();
        if (liveStatus_) liveStatus_->refresh();
    });
    return view;
}

HistoryView* VelunGUI::createHistoryView() {
    auto* view = new HistoryView(tabs_);
    connect(view, &HistoryView::refreshRequested, this, [this] { reloadHistory(); });
    return view;
}

void VelunGUI::reloadHistory() {
    // Up to a megabyte from a disk that may be slow: never on the GUI thread.
    containerReads_.run([this, workDir = manager_.workDir()] {
        auto records = internal::config::LoadRunHistory(workDir);
        QMetaObject::invokeMethod(
            this,
            [this, workDir, records = std::move(records)] {
                // An answer about a working directory the field no longer names
                // is stale: the edit that renamed it has asked again.
                if (workDir != manager_.workDir()) return;
                if (!records) {
                    historyView_->setUnreadable(shownText(records.error().message()));
                    statusView_->setLastBackup({});
                    return;
                }
                historyView_->setRecords(*records);
                statusView_->setLastBackup(QString::fromStdString(workflows::lastBackupLine(*records)));
            },
            Qt::QueuedConnection);
    });
}

void VelunGUI::runRecorded(const internal::config::RunRecord& /*record*/) {
    onGuiThread([this] {
        if (historyView_) reloadHistory();
    });
}

LogsView* VelunGUI::createLogsView() {
    // Run on the view's reader thread: a stack's services are asked of docker.
    auto* view = new LogsView(
        [this](const internal::docker::LogOptions& options)
            -> internal::common::Result<std::vector<internal::process::ProcessSpec>> {
            const auto record = manager_.cfg();
            if (!record) return internal::common::fail("VELUN is not installed.");
            (void)workflows::useRecordedDockerContext(*record);
            return internal::docker::LogCommands(record->InstallDir, options);
        },
        tabs_);
    statusView_->whenTableMade(this, [this](ContainerTable* table) {
        connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
            const QTableWidgetItem* item = statusView_->table()->item(row, 0);
            showLogsOf(item != nullptr ? item->text() : QString());
        });
        // The row's menu asks; the workflows act, under the lock as every change of the installation is.
        connect(table, &ContainerTable::logsRequested, this, &VelunGUI::showLogsOf);
        connect(table, &ContainerTable::serviceActionRequested, this,
                [this](internal::docker::ServiceAction action, const QString& service) {
                    manager_.handleServiceAction(action, {service.toStdString()});
                });
        connect(table, &ContainerTable::addressOpenRequested, this,
                [this](const QString& address) { manager_.handleOpenAddress(address.toStdString()); });
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (logsView_ && tabs_->widget(index) == logsView_) logsView_->setServices(tableServices());
    });
    return view;
}

void VelunGUI::showLogsOf(const QString& service) {
    logsView_->setServices(tableServices());
    logsView_->showService(service);
    tabs_->setCurrentWidget(logsView_);
}

QStringList VelunGUI::tableServices() const {
    QStringList services;
    if (!statusView_->hasTable()) return services;
    const ContainerTable* table = statusView_->table();
    for (int row = 0; row < table->rowCount(); ++row)
        if (const QTableWidgetItem* item = table->item(row, 0)) services << item->text();
    return services;
}

void VelunGUI::onGuiThread(std::function<void()> change) {
    if (QThread::currentThread() == thread()) {
        change();
    } else {
        QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
    }
}

void VelunGUI::addTaskOutput(const QString& line) {
    if (taskOutput_) taskOutput_->addLine(line);
    if (busy_) busy_->addOutputLine(line);
}

void VelunGUI::appendLog(const std::string& line) {
    onGuiThread([this, line] {
        if (log_) log_->appendLine(line);
        // The log above is cleared by the next step's status run; its lines stay here.
        for (const QString& part : toQString(line).split(QLatin1Char('\n'))) addTaskOutput(part);
    });
}

void VelunGUI::clearLog() {
    onGuiThread([this] {
        if (log_) log_->clearLines();
        // Every operation clears the log as it begins; a clearing within one
        // (the status run that ends a task) is still that operation.
        if (taskOutput_ && !taskOutput_->operationOpen()) taskOutput_->beginOperation();
    });
}

void VelunGUI::setStatusLine(const std::string& text) {
    onGuiThread([this, text] { statusLabel_->setText(toQString(text)); });
}

void VelunGUI::setStatusText(const std::string& text) {
    onGuiThread([this, text] {
        if (statusView_) statusView_->setSummary(toQString(text));
    });
}

void VelunGUI::setStatusNotInstalled() {
    onGuiThread([this] {
        if (statusView_) statusView_->setSummary(QString::fromUtf8(workflows::kNotInstalledSummary));
        // No installation, no containers to follow: the table empties now.
        if (liveStatus_) liveStatus_->follow(std::string());
    });
}

void VelunGUI::showInfo(const std::string& title, const std::string& message) {
    onGuiThread(
        [this, title, message] { openInformationDialog(window_, toQString(title), toQString(message)); });
}

void VelunGUI::showError(const std::string& title, const std::string& message) {
    onGuiThread([this, title, message] { openErrorDialog(window_, toQString(title), toQString(message)); });
}

void VelunGUI::showWarning(const std::string& title, const std::string& message) {
    // Shown after the task's own completion dialog, which stays its ending.
    onGuiThread([this, title, message] { openWarningDialog(window_, toQString(title), toQString(message)); });
}

void VelunGUI::showDiagnostics(const internal::diagnostics::Report& report) {
    onGuiThread([this, report] {
        const QString suggested = QString::fromStdString(
            internal::common::joinPath(manager_.workDir(), "velun-diagnostics.tar.gz"));
        openDiagnosticsDialog(window_, report, suggested, [this, report](const QString& file) {
            manager_.handleSaveBundle(file.toStdString(), report);
        });
    });
}

void VelunGUI::workflowFinished(const internal::common::Result<void>& result) {
    onGuiThread([this, result] {
        if (taskOutput_) taskOutput_->finishOperation(outcomeWord(result));
        notifyTaskEnded(std::exchange(runningTask_, QString()), result);
        // An install, update or rollback changed the files the answer was about;
        // an update's own check may have a newer one.
        if (updateAvailable_) showUpdateAnswer(workflows::rememberedUpdateAvailable);
    });
}

void VelunGUI::notifyTaskEnded(const QString& task, const internal::common::Result<void>& result) {
    // A command that stopped before its task (a refusal, a question answered
    // no) had no busy dialog, and the operator was there to answer.
    if (!worthNotifying(task) || !notifier_) return;
    if (!result && workflows::isDeclined(result.error())) return;
    // An operator looking at the window, or at one of its dialogs (the
    // result dialog is usually the active one by now), has the dialog already.
    if (QApplication::activeWindow() != nullptr) return;
    const bool install = task == QStringLiteral("Installing VELUN");
    if (result) {
        // Not the completion dialog's text: that holds the admin password,
        // and a notification may be shown on a locked screen or kept in a history.
        notifier_(install ? QStringLiteral("Installation Complete") : QStringLiteral("Update Complete"),
                  install ? QStringLiteral("VELUN has been installed and started.")
                          : QStringLiteral("VELUN has been updated and started."),
                  false);
        return;
    }
    // Installed or updated, but not ready: a warning, as the dialog says, not a failure.
    if (workflows::isNotReady(result.error())) {
        notifier_(QStringLiteral("Platform Not Ready"),
                  (install ? QStringLiteral("VELUN has been installed. ")
                           : QStringLiteral("VELUN has been updated. ")) +
                      toQString(result.error().message()) + QLatin1Char('.'),
                  false);
        return;
    }
    notifier_(install ? QStringLiteral("Installation Failed") : QStringLiteral("Update Failed"),
              toQString(result.error().message()), true);
}

void VelunGUI::confirm(const std::string& title, const std::string& message,
                       std::function<void(bool)> onAnswer) {
    ask(title, message, std::move(onAnswer), false);
}

void VelunGUI::confirmDefaultNo(const std::string& title, const std::string& message,
                                std::function<void(bool)> onAnswer) {
    ask(title, message, std::move(onAnswer), true);
}

void VelunGUI::choose(const std::string& title, const std::string& message,
                      std::function<void(Choice)> onAnswer) {
    onGuiThread([this, title, message, onAnswer = std::move(onAnswer)] {
        auto* dialog = new QMessageBox(QMessageBox::Question, toQString(title), toQString(message),
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window_);
        dialog->setObjectName(QStringLiteral("chooseDialog"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setDefaultButton(QMessageBox::Cancel);
        dialog->setEscapeButton(QMessageBox::Cancel);
        dialog->setAccessibleDescription(toQString(message));
        // Closing it any other way is Cancel: the workflow that asked ends and gives the buttons back.
        connect(dialog, &QMessageBox::finished, this, [onAnswer](int result) {
            onAnswer(result == QMessageBox::Yes  ? Choice::yes
                     : result == QMessageBox::No ? Choice::no
                                                 : Choice::cancel);
        });
        dialog->open();
    });
}

void VelunGUI::chooseFileToWrite(const std::string& title, const std::string& suggested,
                                 std::function<void(std::optional<std::string>)> onChosen) {
    onGuiThread([this, title, suggested, onChosen = std::move(onChosen)] {
        const QString path = QFileDialog::getSaveFileName(window_, toQString(title), toQString(suggested),
                                                          QStringLiteral("VELUN backups (*.tar.zst)"));
        onChosen(path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString()));
    });
}

void VelunGUI::ask(const std::string& title, const std::string& message, std::function<void(bool)> onAnswer,
                   bool defaultNo) {
    onGuiThread([this, title, message, onAnswer = std::move(onAnswer), defaultNo] {
        auto* dialog = new ConfirmDialog(window_, toQString(title), toQString(message), defaultNo);
        // Closing the dialog any other way counts as "No", so a workflow that
        // disabled the buttons before asking always gets them back.
        connect(dialog, &QDialog::finished, this,
                [onAnswer](int result) { onAnswer(result == QDialog::Accepted); });
        dialog->open();
    });
}

void VelunGUI::showBusy(const std::string& title, const std::string& buttonLabel) {
    onGuiThread([this, title, buttonLabel] {
        if (busy_) busy_->close();
        runningTask_ = toQString(title);
        busy_ = new BusyDialog(window_, toQString(title), toQString(buttonLabel));
        if (taskOutput_) busy_->showTaskOutput(taskOutput_->newestOperationText());
        busy_->open();
    });
}

void VelunGUI::closeBusy() {
    onGuiThread([this] {
        if (busy_) busy_->close();
        busy_ = nullptr;
    });
}

void VelunGUI::setButtonStates(const workflows::ButtonStates& states) {
    onGuiThread([this, states] {
        if (!buttons_) return;
        buttons_->setStates(states);
        statusView_->setRefreshEnabled(states.refresh);
        // Every task ends by recomputing the buttons from the installation it
        // leaves, which is also the one whose containers the table follows.
        const auto record = manager_.cfg();
        liveStatus_->follow(record ? record->InstallDir : std::string());
        // A port bound to every address is opened where the platform's names point.
        if (record && !record->IPAddress.empty())
            statusView_->setAnyHost(QString::fromStdString(record->IPAddress));
    });
}

bool VelunGUI::mayClose() {
    if (manager_.tasks().running() == 0) {
        // The window goes: so do the watcher and log children, killed and reaped now.
        if (liveStatus_) liveStatus_->stop();
        if (logsView_) logsView_->stopReading();
        return true;
    }
    closeRequested_ = true;
    if (!finishingNotice_) {
        finishingNotice_ =
            new BusyDialog(window_, QStringLiteral("Closing VELUN Manager"), QString(),
                           QStringLiteral("Finishing the running task so that nothing is left half done. "
                                          "VELUN Manager closes by itself when it is finished."));
        finishingNotice_->setObjectName(QStringLiteral("finishingNotice"));
        finishingNotice_->open();
    }
    return false;
}

void VelunGUI::closeWhenTasksHaveFinished() {
    if (!closeRequested_ || manager_.tasks().running() > 0) return;
    if (finishingNotice_) finishingNotice_->close();
    window_->close();
}

}  // namespace gui::screens
