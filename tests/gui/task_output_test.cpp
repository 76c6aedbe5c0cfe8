// A task's output in the window: the newest line under the busy dialog's bar,
// all of it behind "Details" while the task runs, and in the "Task Output" tab
// after the dialog has gone, until the next task begins.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "fake_world.hpp"
#include "gui/screens/busy_dialog.hpp"
#include "gui/screens/elided_label.hpp"
#include "gui/screens/task_output_view.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/downloader/downloader.hpp"

using gui_tests::FakeWorld;
using gui_tests::Window;

namespace {

gui::screens::BusyDialog* openBusyDialog() {
    const auto open = gui_tests::visibleDialogs(QStringLiteral("busyDialog"));
    return open.size() == 1 ? static_cast<gui::screens::BusyDialog*>(open.front()) : nullptr;
}

}  // namespace

class TaskOutputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { internal::downloader::initialize(); }
    void cleanup() { gui_tests::closeAllDialogs(); }

    void dockerOutputShowsLiveInTheBusyDialogAndStaysInItsTab() {
        FakeWorld world;
        world.install();
        // Compose prints slowly, as a pull does, and finishes when released.
        world.scriptDocker(
            "*\" up \"*)\n"
            "  for i in 1 2 3; do echo \"pulling layer $i\"; sleep 0.1; done\n"
            "  for ((i = 0; i < 600; i++)); do [ -e '" +
            world.releaseFile().string() +
            "' ] && break; sleep 0.05; done\n"
            "  echo 'Container velun-app-1  Started';;\n");
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        w.gui.manager().setVerbose(true);  // Docker's own output is attached only when verbose

        QTest::mouseClick(w.gui.buttons()->startButton(), Qt::LeftButton);
        gui::screens::BusyDialog* busy = nullptr;
        QTRY_VERIFY((busy = openBusyDialog()) != nullptr);
        QCOMPARE(busy->windowTitle(), QStringLiteral("Starting Containers"));
        QTRY_COMPARE_WITH_TIMEOUT(busy->latestLine()->fullText(), QStringLiteral("pulling layer 3"), 10000);
        QVERIFY(!busy->details()->isVisible());

        QTest::mouseClick(busy->detailsToggle(), Qt::LeftButton);
        QVERIFY(busy->details()->isVisible());
        QVERIFY(busy->details()->isReadOnly());
        const QString details = busy->details()->toPlainText();
        QVERIFY2(details.contains("pulling layer 1\npulling layer 2\npulling layer 3"), qPrintable(details));
        // The core's own progress lines come first, in the order they were printed.
        QVERIFY(details.indexOf("pulling layer 1") > 0);

        world.release();
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QVERIFY(openBusyDialog() == nullptr);
        const QString kept = w.gui.taskOutput()->toPlainText();
        QVERIFY2(kept.startsWith(details), qPrintable(kept));
        QVERIFY(kept.endsWith("Container velun-app-1  Started"));
        QCOMPARE(w.gui.tabs()->tabText(w.gui.tabs()->indexOf(w.gui.taskOutput())),
                 QStringLiteral("Task Output"));

        // The next task starts its own output.
        gui_tests::closeAllDialogs();
        QTest::mouseClick(w.gui.buttons()->stopButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QVERIFY(!w.gui.taskOutput()->toPlainText().contains("pulling layer"));
    }

    void streamLinesArriveInOrderFromAnyThreadAndAreCleaned() {
        test_support::TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        w.gui.manager().disableAllButtons();  // a task begins
        w.gui.manager().tasks().run([] {
            for (int i = 0; i < 200; ++i) internal::common::printOutput("line " + std::to_string(i) + "\n");
            // A progress line drawn over itself, in colour, as a terminal would leave it.
            internal::common::printOutput("\x1b[32mpull\x1b[0m 50%\r\x1b[32mpull\x1b[0m 100%\n");
        });
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        const QStringList lines = w.gui.taskOutput()->toPlainText().split('\n');
        QCOMPARE(lines.size(), 201);
        for (int i = 0; i < 200; ++i) QCOMPARE(lines[i], QStringLiteral("line %1").arg(i));
        QCOMPARE(lines.last(), QStringLiteral("pull 100%"));
    }

    // Colours are dropped as before; what is left of the controls is shown, not obeyed.
    void otherControlsInTheStreamAreShownEscaped() {
        test_support::TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        w.gui.manager().disableAllButtons();
        w.gui.manager().tasks().run([] {
            internal::common::printOutput(
                "\x1b[1mpulled\x1b[0m\x07 \xe2\x81\xa6x\b \xe2\x9c\x85 \xc3\xa9\xfe\n");
        });
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QCOMPARE(w.gui.taskOutput()->toPlainText(),
                 QStringLiteral("pulled\\x07 \\u2066x\\x08 \u2705 \u00e9\\xfe"));
    }
};

QTEST_MAIN(TaskOutputTest)
#include "task_output_test.moc"
