// The window record: its parts put together, their signals wired to the
// workflows, and the Ui the workflows report through.
#include "gui/screens/velun_gui.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>
#include <utility>

#include "gui/live/live_status.hpp"
#include "gui/screens/action_buttons.hpp"
#include "gui/screens/busy_dialog.hpp"
#include "gui/screens/confirm_dialog.hpp"
#include "gui/screens/desktop_notification.hpp"
#include "gui/screens/main_window.hpp"
#include "gui/screens/message_dialogs.hpp"
#include "gui/screens/operation_log.hpp"
#include "gui/screens/output_line.hpp"
#include "gui/screens/settings_panel.hpp"
#include "gui/screens/status_view.hpp"
#include "gui/screens/task_output_view.hpp"
#include "workflows/button_rules.hpp"
#include "workflows/status_text.hpp"

namespace gui::screens {

namespace {

// Status texts and dialogs quote Docker, servers and records: a control or a
// right-to-left override in them is shown, not obeyed.
QString toQString(const std::string& text) { return shownText(text, internal::common::LineFeeds::Keep); }

// The long tasks worth a notification when they end unwatched: the ones that
// take minutes. Start and stop are over before the operator has looked away.
bool worthNotifying(const QString& busyTitle) {
    return busyTitle == QStringLiteral("Installing VELUN") || busyTitle == QStringLiteral("Updating VELUN");
}

QFrame* horizontalSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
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
    manager_.tasks().waitAll();
    containerReads_.waitAll();
    outputListener_.reset();
}

QWidget* VelunGUI::BuildUI() {
    manager_.loadConfig();
    tabs_ = new QTabWidget(window_);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setTabPosition(QTabWidget::North);

    auto* controlPanel = new QWidget(tabs_);
    settingsPanel_ = createSettingsPanel();
    buttons_ = createActionButtons();
    log_ = new OperationLog(controlPanel);
    auto* controlLayout = new QVBoxLayout(controlPanel);
    statusLabel_->setParent(controlPanel);
    controlLayout->addWidget(statusLabel_);
    controlLayout->addWidget(horizontalSeparator(controlPanel));
    controlLayout->addWidget(settingsPanel_);
    controlLayout->addWidget(horizontalSeparator(controlPanel));
    controlLayout->addWidget(buttons_);
    // The log takes every pixel the top region leaves, so it grows with the window.
    controlLayout->addWidget(log_, 1);

    statusView_ = createStatusView();
    taskOutput_ = new TaskOutputView(tabs_);
    liveStatus_ = new LiveStatus(
        statusView_, [this](std::function<void()> job) { containerReads_.run(std::move(job)); }, this);
    // The buttons exist now: the enabled states follow the record just read.
    manager_.updateButtonStates();

    tabs_->addTab(controlPanel, QStringLiteral("Control Panel"));
    tabs_->addTab(statusView_, QStringLiteral("Container Status"));
    tabs_->addTab(taskOutput_, QStringLiteral("Task Output"));
    tabs_->setCurrentIndex(0);

    // Keyboard order is reading order: the settings, the buttons row by row,
    // then the log; the tab bar comes first, as it is drawn.
    QWidget* previous = settingsPanel_->findChild<QWidget*>(QStringLiteral("waitTimeoutSpin"));
    QWidget* const readingOrder[] = {buttons_->installButton(),
                                     buttons_->startButton(),
                                     buttons_->openBrowserButton(),
                                     buttons_->updateButton(),
                                     buttons_->stopButton(),
                                     buttons_->removeButton(),
                                     log_};
    for (QWidget* next : readingOrder) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
    return tabs_;
}

SettingsPanel* VelunGUI::createSettingsPanel() {
    auto* panel = new SettingsPanel(manager_.settings(), window_);
    connect(panel, &SettingsPanel::workDirEdited, this,
            [this](const QString& value) { manager_.setWorkDir(value.toStdString()); });
    connect(panel, &SettingsPanel::baseUrlEdited, this,
            [this](const QString& value) { manager_.setBaseURL(value.toStdString()); });
    connect(panel, &SettingsPanel::ipAddressEdited, this,
            [this](const QString& value) { manager_.setIpAddress(value.toStdString()); });
    connect(panel, &SettingsPanel::verboseToggled, this,
            [this](bool checked) { manager_.setVerbose(checked); });
    connect(panel, &SettingsPanel::swarmChosen, this, [this](bool swarm) { manager_.setSwarm(swarm); });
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
    return grid;
}

StatusView* VelunGUI::createStatusView() {
    auto* view = new StatusView(tabs_);
    connect(view, &StatusView::refreshRequested, this, [this] {
        manager_.handleStatus();
        if (liveStatus_) liveStatus_->refresh();
    });
    return view;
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
    });
}

void VelunGUI::clearLog() {
    onGuiThread([this] {
        if (log_) log_->clearLines();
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
    onGuiThread([this, title, message] {
        noteTaskEnding(title, message, false);
        openInformationDialog(window_, toQString(title), toQString(message));
    });
}

void VelunGUI::showError(const std::string& title, const std::string& message) {
    onGuiThread([this, title, message] {
        noteTaskEnding(title, message, true);
        openErrorDialog(window_, toQString(title), toQString(message));
    });
}

void VelunGUI::showWarning(const std::string& title, const std::string& message) {
    // Shown after the task's own completion dialog, which stays its ending.
    onGuiThread([this, title, message] { openWarningDialog(window_, toQString(title), toQString(message)); });
}

void VelunGUI::noteTaskEnding(const std::string& title, const std::string& message, bool failed) {
    // The task's own result comes first; the closing status run's dialogs are not its ending.
    if (runningTask_.isEmpty() || taskEnding_) return;
    taskEnding_ = TaskEnding{toQString(title), toQString(message), failed};
}

void VelunGUI::notifyTaskEnded() {
    const QString task = std::exchange(runningTask_, QString());
    const std::optional<TaskEnding> ending = std::exchange(taskEnding_, std::nullopt);
    if (!ending || !worthNotifying(task) || !notifier_) return;
    // An operator looking at the window, or at one of its dialogs (the
    // result dialog is usually the active one by now), has the dialog already.
    if (QApplication::activeWindow() != nullptr) return;
    notifier_(ending->title, ending->message, ending->failed);
}

void VelunGUI::confirm(const std::string& title, const std::string& message,
                       std::function<void(bool)> onAnswer) {
    onGuiThread([this, title, message, onAnswer = std::move(onAnswer)] {
        auto* dialog = new ConfirmDialog(window_, toQString(title), toQString(message));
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
        taskEnding_.reset();
        busy_ = new BusyDialog(window_, toQString(title), toQString(buttonLabel));
        if (taskOutput_) busy_->showTaskOutput(taskOutput_->toPlainText());
        busy_->open();
    });
}

void VelunGUI::closeBusy() {
    onGuiThread([this] {
        if (busy_) busy_->close();
        busy_ = nullptr;
        notifyTaskEnded();
    });
}

void VelunGUI::setButtonStates(const workflows::ButtonStates& states) {
    onGuiThread([this, states] {
        if (!buttons_) return;
        // A long workflow begins by disabling every button (the install before
        // its first question): the previous task's output gives way to its own.
        const bool allDisabled = states == workflows::allButtonsDisabled();
        if (allDisabled && !allButtonsDisabled_) taskOutput_->beginTask();
        allButtonsDisabled_ = allDisabled;
        buttons_->setStates(states);
        statusView_->setRefreshEnabled(states.refresh);
        // Every task ends by recomputing the buttons from the installation it
        // leaves, which is also the one whose containers the table follows.
        const auto record = manager_.cfg();
        liveStatus_->follow(record ? record->InstallDir : std::string());
    });
}

bool VelunGUI::mayClose() {
    if (manager_.tasks().running() == 0) {
        // The window goes: so does the watcher child, killed and reaped now.
        if (liveStatus_) liveStatus_->stop();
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
