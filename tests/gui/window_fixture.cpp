// The window fixture and the dialog helpers of the window tests.
#include "window_fixture.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTest>

#include "build_settings.hpp"
#include "gui/app/application.hpp"
#include "gui/screens/confirm_dialog.hpp"

namespace gui_tests {

Window::Window(workflows::Settings settings) : gui(&window, std::move(settings)) {
    gui::app::configureMainWindow(window);
    window.setCentralWidget(gui.BuildUI());
    window.show();
    // What the program makes right after the window is first on screen, made
    // at once: a test may look for any of the window's controls.
    gui.CompleteUI();
}

Window::Window() : Window(workflows::defaultSettings()) {}

Window::~Window() {
    closeAllDialogs();
    gui.waitForTasks();
}

workflows::Settings settingsIn(const std::string& workDir) {
    return workflows::Settings{.workDir = workDir,
                               .baseURL = std::string(build_settings::kDefaultBaseDomain),
                               .ipAddress = "127.0.0.1",
                               .verbose = false};
}

QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    // As light as the window, so the state colours are checked on the hardest of the rows.
    dark.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::ToolTipText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    for (const auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return dark;
}

QList<QDialog*> visibleDialogs(const QString& objectName) {
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() && dialog->objectName() == objectName)
            found.append(dialog);
    }
    return found;
}

QStringList messageBoxTexts(const QString& objectName) {
    QStringList texts;
    for (QDialog* dialog : visibleDialogs(objectName)) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            texts.append(box->windowTitle() + "|" + box->text());
    }
    return texts;
}

void closeAllDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible())
            dialog->reject();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool answerConfirmation(bool yes) {
    const QList<QDialog*> open = visibleDialogs(QStringLiteral("confirmDialog"));
    if (open.size() != 1) return false;
    auto* confirm = static_cast<gui::screens::ConfirmDialog*>(open.front());
    QTest::mouseClick(yes ? confirm->yesButton() : confirm->noButton(), Qt::LeftButton);
    return true;
}

bool waitUntilSettled(gui::screens::VelunGUI& gui, int timeoutMs) {
    const bool settled = QTest::qWaitFor(
        [&gui] { return !gui.hasRunningTasks() && visibleDialogs(QStringLiteral("busyDialog")).isEmpty(); },
        timeoutMs);
    // Changes a task queued just before it ended are still on their way.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return settled && !gui.hasRunningTasks();
}

DialogRecorder::DialogRecorder() { qApp->installEventFilter(this); }

DialogRecorder::~DialogRecorder() { qApp->removeEventFilter(this); }

bool DialogRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog != nullptr && dialog->isWindow()) {
            QString buttonText;
            if (auto* button = dialog->findChild<QPushButton*>(QStringLiteral("busyButton")))
                buttonText = button->text();
            shown_.push_back({dialog->objectName(), dialog->windowTitle(), buttonText});
        }
    }
    return false;
}

QList<QPushButton*> allActionButtons(const gui::screens::VelunGUI& gui) {
    const auto* b = gui.buttons();
    return {b->installButton(), b->startButton(),       b->stopButton(),  gui.statusView()->refreshButton(),
            b->updateButton(),  b->openBrowserButton(), b->removeButton()};
}

QStringList logLines(const gui::screens::VelunGUI& gui) {
    const QString text = QString::fromStdString(gui.operationLog()->text());
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}

}  // namespace gui_tests
