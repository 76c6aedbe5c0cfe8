// A task's output in the window: the newest line under the busy dialog's bar,
// all of it behind "Details" while the task runs, and in the "Task Output" tab
// under the operation's heading after the dialog has gone, with the last
// operations before it.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "fake_world.hpp"
#include "gui/screens/busy_dialog.hpp"
#include "gui/screens/elided_label.hpp"
#include "gui/screens/operation_history.hpp"
#include "gui/screens/task_output_view.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/downloader/downloader.hpp"

using gui_tests::error;
using gui_tests::FakeWorld;
using gui_tests::info;
using gui_tests::kInfo;
using gui_tests::success;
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
        // The operation's own lines come first, in the order they were written.
        QVERIFY(details.indexOf(info("Starting VELUN containers...")) < details.indexOf("pulling layer 1"));

        world.release();
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QVERIFY(openBusyDialog() == nullptr);
        const QString kept = w.gui.taskOutput()->toPlainText();
        // The same lines under the heading, which now says how it ended.
        const auto body = [](const QString& text) { return text.section(QLatin1Char('\n'), 1); };
        QVERIFY2(body(kept).startsWith(body(details)), qPrintable(kept));
        QVERIFY2(kept.section(QLatin1Char('\n'), 0, 0).endsWith(" Starting VELUN containers: succeeded ==="),
                 qPrintable(kept));
        QVERIFY(kept.contains("Container velun-app-1  Started"));
        QCOMPARE(w.gui.tabs()->tabText(w.gui.tabs()->indexOf(w.gui.taskOutput())),
                 QStringLiteral("Task Output"));

        // The next task's lines go under a heading of their own; the earlier ones stay.
        gui_tests::closeAllDialogs();
        QTest::mouseClick(w.gui.buttons()->stopButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        const QString both = w.gui.taskOutput()->toPlainText();
        const qsizetype stop = both.indexOf(" Stopping VELUN containers: succeeded ===");
        QVERIFY2(stop > 0, qPrintable(both));
        QVERIFY(both.left(stop).contains("pulling layer 3"));
        QVERIFY(!both.mid(stop).contains("pulling layer"));
    }

    // Without Verbose too: each operation's marked lines stay, under a heading
    // with its time, name and outcome, though the status run that ends a task
    // clears the log above; the busy dialog's details show them as they come.
    void everyOperationsLinesStayUnderItsHeadingWhateverTheVerboseSwitch() {
        FakeWorld world;
        world.install();
        world.holdDocker();
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);

        QTest::mouseClick(w.gui.buttons()->startButton(), Qt::LeftButton);
        gui::screens::BusyDialog* busy = nullptr;
        QTRY_VERIFY((busy = openBusyDialog()) != nullptr);
        QTRY_VERIFY(busy->details()->toPlainText().contains(info("Starting VELUN containers...")));
        world.release();
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        gui_tests::closeAllDialogs();
        QCOMPARE(gui_tests::logLines(w.gui), gui_tests::statusLogLines());  // the log keeps its rule

        world.scriptDocker("*\" down\"*) echo 'the engine said no' >&2; exit 1;;\n");
        QTest::mouseClick(w.gui.buttons()->stopButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        gui_tests::closeAllDialogs();

        const QStringList lines = w.gui.taskOutput()->toPlainText().split(QLatin1Char('\n'));
        const QRegularExpression heading(QStringLiteral("^=== \\d\\d:\\d\\d:\\d\\d (.+): (.+) ===$"));
        QStringList headings;
        for (const QString& line : lines)
            if (const auto match = heading.match(line); match.hasMatch())
                headings << match.captured(1) + "|" + match.captured(2);
        QCOMPARE(headings,
                 QStringList({"Starting VELUN containers|succeeded", "Stopping VELUN containers|failed"}));
        const qsizetype startAt = lines.indexOf(QRegularExpression("=== .* Starting VELUN containers: .*"));
        const qsizetype stopAt = lines.indexOf(QRegularExpression("=== .* Stopping VELUN containers: .*"));
        const QStringList start = lines.mid(startAt + 1, stopAt - startAt - 2);  // a blank line between
        QCOMPARE(start.first(), info("Starting VELUN containers..."));
        QVERIFY2(start.contains(success("Containers started successfully")), qPrintable(start.join('\n')));
        QCOMPARE(start.mid(start.size() - 2), gui_tests::statusLogLines());
        const QStringList stop = lines.mid(stopAt + 1);
        QCOMPARE(stop.first(), info("Stopping VELUN containers..."));
        QCOMPARE(stop.at(1), error("Failed to stop containers: docker: exit status 1"));
        // Opened, the tab shows the newest operation's end, not the oldest's start.
        for (int i = 0; i < 5; ++i) {  // more than the tab has room for
            w.gui.manager().handleStatus();
            QVERIFY(gui_tests::waitUntilSettled(w.gui));
        }
        w.window.resize(480, 360);
        w.gui.tabs()->setCurrentWidget(w.gui.taskOutput());
        const QScrollBar* bar = w.gui.taskOutput()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY2(stop.join(QLatin1Char('\n')).contains("the engine said no"), qPrintable(stop.join('\n')));
    }

    // Only the last 20 operations stay, and of each its last thousand lines, each cut to a length.
    void theHistoryIsBounded() {
        gui::screens::OperationHistory history;
        for (int i = 1; i <= 25; ++i) {
            history.begin(QTime(12, 0, i));
            history.add(QString::fromStdString(kInfo) + QStringLiteral("Operation %1...").arg(i));
            history.finish(QStringLiteral("succeeded"));
        }
        const QString text = history.text();
        QCOMPARE(text.count(QStringLiteral("===\n")), 20);
        QVERIFY(!text.contains("Operation 5: succeeded"));
        QVERIFY(text.startsWith("=== 12:00:06 Operation 6: succeeded ===\n"));

        history.begin(QTime(13, 0));
        history.add(QStringLiteral("first"));
        for (int i = 0; i < 1500; ++i) history.add(QStringLiteral("line %1").arg(i));
        history.add(QString(5000, QLatin1Char('x')));
        const QStringList newest = history.newestText().split(QLatin1Char('\n'));
        QVERIFY(newest.size() <= 1 + 1 + int(gui::screens::OperationHistory::kMaxLinesPerOperation));
        QVERIFY2(newest[1].endsWith(" earlier lines not kept]"), qPrintable(newest[1]));
        QVERIFY(newest[0].startsWith("=== 13:00:00 first: running"));
        QCOMPARE(newest[newest.size() - 2], QStringLiteral("line 1499"));
        QCOMPARE(newest.last().size(), gui::screens::OperationHistory::kMaxLineLength + 6);
        QCOMPARE(history.text().count(QStringLiteral("===\n")), 20);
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
        // Under the heading of an operation of their own, as nothing had begun one.
        const QStringList lines = w.gui.taskOutput()->toPlainText().split('\n').mid(1);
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
        QCOMPARE(w.gui.taskOutput()->toPlainText().section('\n', 1),
                 QStringLiteral("pulled\\x07 \\u2066x\\x08 \u2705 \u00e9\\xfe"));
    }
};

QTEST_MAIN(TaskOutputTest)
#include "task_output_test.moc"
