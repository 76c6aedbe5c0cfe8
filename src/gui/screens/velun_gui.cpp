// The window record: its creation, the widget tree, the status texts, the
// dialogs and the background tasks as the workflows see them.
#include "gui/screens/velun_gui.hpp"

#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>
#include <utility>

#include "gui/screens/busy_dialog.hpp"
#include "gui/screens/confirm_dialog.hpp"
#include "gui/screens/main_window.hpp"
#include "gui/screens/message_dialogs.hpp"
#include "workflows/status_text.hpp"

namespace gui::screens {

namespace {

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

QFrame* horizontalSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A text area the user can read, select and copy from but not type into.
QPlainTextEdit* readOnlyTextArea(QWidget* parent, const QString& objectName, const QString& placeholder) {
    auto* area = new QPlainTextEdit(parent);
    area->setObjectName(objectName);
    area->setPlaceholderText(placeholder);
    area->setReadOnly(true);
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return area;
}

}  // namespace

VelunGUI::VelunGUI(MainWindow* mainWindow, workflows::Settings settings)
    : window(mainWindow),
      statusLabel(new QLabel(QString::fromUtf8(workflows::kNotInstalledStatusLine), mainWindow)),
      manager_(*this, std::move(settings)) {
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    manager_.tasks().setOnAllFinished([this] {
        QMetaObject::invokeMethod(this, [this] { closeWhenTasksHaveFinished(); }, Qt::QueuedConnection);
    });
    window->setCloseGuard([this] { return mayClose(); });
}

VelunGUI::~VelunGUI() {
    window->setCloseGuard(nullptr);
    manager_.tasks().waitAll();
}

QWidget* VelunGUI::BuildUI() {
    loadConfig();
    QWidget* settingsPanel = createSettingsPanel();
    QWidget* buttonGrid = createActionButtons();

    auto* tabs = new QTabWidget(window);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setTabPosition(QTabWidget::North);

    auto* controlPanel = new QWidget(tabs);
    logArea = readOnlyTextArea(controlPanel, QStringLiteral("logArea"),
                               QStringLiteral("Operation logs will appear here..."));
    auto* controlLayout = new QVBoxLayout(controlPanel);
    statusLabel->setParent(controlPanel);
    controlLayout->addWidget(statusLabel);
    controlLayout->addWidget(horizontalSeparator(controlPanel));
    controlLayout->addWidget(settingsPanel);
    controlLayout->addWidget(horizontalSeparator(controlPanel));
    controlLayout->addWidget(buttonGrid);
    // The log takes every pixel the top region leaves, so it grows with the window.
    controlLayout->addWidget(logArea, 1);

    auto* statusPage = new QWidget(tabs);
    statusArea = readOnlyTextArea(statusPage, QStringLiteral("statusArea"),
                                  QStringLiteral("Container status will appear here..."));
    auto* statusLayout = new QVBoxLayout(statusPage);
    statusLayout->addWidget(statusArea);

    tabs->addTab(controlPanel, QStringLiteral("Control Panel"));
    tabs->addTab(statusPage, QStringLiteral("Container Status"));
    tabs->setCurrentIndex(0);
    return tabs;
}

void VelunGUI::loadConfig() {
    manager_.loadConfig();
}

void VelunGUI::onGuiThread(std::function<void()> change) {
    if (QThread::currentThread() == thread()) {
        change();
    } else {
        QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
    }
}

void VelunGUI::setStatusLine(const std::string& text) {
    onGuiThread([this, text] { statusLabel->setText(toQString(text)); });
}

void VelunGUI::setStatusText(const std::string& text) {
    onGuiThread([this, text] {
        if (statusArea) statusArea->setPlainText(toQString(text));
    });
}

void VelunGUI::showInfo(const std::string& title, const std::string& message) {
    onGuiThread([this, title, message] { openInformationDialog(window, toQString(title), toQString(message)); });
}

void VelunGUI::showError(const std::string& title, const std::string& message) {
    onGuiThread([this, title, message] { openErrorDialog(window, toQString(title), toQString(message)); });
}

void VelunGUI::confirm(const std::string& title, const std::string& message, std::function<void(bool)> onAnswer) {
    onGuiThread([this, title, message, onAnswer = std::move(onAnswer)] {
        auto* dialog = new ConfirmDialog(window, toQString(title), toQString(message));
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
        busy_ = new BusyDialog(window, toQString(title), toQString(buttonLabel));
        busy_->open();
    });
}

void VelunGUI::closeBusy() {
    onGuiThread([this] {
        if (busy_) busy_->close();
        busy_ = nullptr;
    });
}

bool VelunGUI::mayClose() {
    if (manager_.tasks().running() == 0) return true;
    closeRequested_ = true;
    if (!finishingNotice_) {
        finishingNotice_ = new BusyDialog(
            window, QStringLiteral("Closing VELUN Manager"), QString(),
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
    window->close();
}

}  // namespace gui::screens
