// The operation log, the dialogs and the busy dialog as the workflows use them
// through the Ui interface, from the GUI thread and from background tasks.
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "gui/screens/confirm_dialog.hpp"
#include "support/temp_dir.hpp"
#include "window_fixture.hpp"

using gui_tests::Window;
using test_support::TempDir;

// Each test opens its own Window over settings in a fresh TempDir, calls the Ui interface and then
// compares what the widgets show. Calls that come from another thread go through the manager's
// task runner or a plain std::thread, so the test has to spin the event loop, with QTRY_ macros or
// waitUntilSettled, before it looks. Where a task must still be running at a certain moment, a
// Gate holds it until the test opens it. Background tasks and callbacks capture the test's local
// variables by reference, so they have to be done before the test function returns.
class LogAndDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one.
    // Dialogs are looked up by name without naming a window, so one left open would spoil the next
    // count of exactly one.
    void cleanup() { gui_tests::closeAllDialogs(); }

    void appendLogJoinsWithSingleLineFeeds_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one line, no leading line feed") << QStringList{"x"} << QByteArray("x");
        QTest::newRow("two lines") << QStringList{"a", "b"} << QByteArray("a\nb");
        // The line feed goes in front of a new line, not behind the old one: "a" followed by ""
        // leaves "a\n".
        QTest::newRow("empty line after text keeps the line feed")
            << QStringList{"a", ""} << QByteArray("a\n");
        // What counts is whether the log holds text, not how often it was called: "" leaves it
        // empty, so "b" follows without a line feed.
        QTest::newRow("empty line on an empty log") << QStringList{"", "b"} << QByteArray("b");
        QTest::newRow("formatting characters stay")
            << QStringList{"100% %v %s <b>"} << QByteArray("100% %v %s <b>");
    }

    void appendLogJoinsWithSingleLineFeeds() {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, expected);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        for (const QString& line : lines) w.gui.appendLog(line.toStdString());
        // text() is the log's own record and toPlainText() is what the widget displays. For these
        // inputs the two must agree byte for byte.
        QCOMPARE(QByteArray::fromStdString(w.gui.operationLog()->text()), expected);
        QCOMPARE(w.gui.operationLog()->toPlainText().toUtf8(), expected);
    }

    void logKeepsBytesTheWidgetCannotShow() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        // \xff and \xfe cannot occur in valid UTF-8, and toPlainText() turns the no-break space
        // \xc2\xa0 into an ordinary space. The literal is split because the "e" of "end" would
        // otherwise be read as another hex digit of \xa0.
        const std::string oddBytes =
            "file \xff\xfe name\xc2\xa0"
            "end";
        w.gui.appendLog(oddBytes);
        // Compared as std::string, since a detour through QString would already replace the
        // invalid bytes.
        QCOMPARE(w.gui.operationLog()->text(), oddBytes);
    }

    void markersLeadTheirLines_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("expected");
        // The first two markers carry a variation selector (EF B8 8F) and are followed by two
        // spaces; the error and success markers have neither the selector nor the second space.
        QTest::newRow("info") << 0 << QByteArray("\xE2\x84\xB9\xEF\xB8\x8F\x20\x20x");
        QTest::newRow("warning") << 1 << QByteArray("\xE2\x9A\xA0\xEF\xB8\x8F\x20\x20x");
        QTest::newRow("error") << 2 << QByteArray("\xE2\x9D\x8C\x20x");
        QTest::newRow("success") << 3 << QByteArray("\xE2\x9C\x85\x20x");
    }

    void markersLeadTheirLines() {
        QFETCH(int, kind);
        QFETCH(QByteArray, expected);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        // The kind numbers are those of the data rows; 3, success, lands in the default branch.
        switch (kind) {
            case 0:
                w.gui.manager().logInfo("x");
                break;
            case 1:
                w.gui.manager().logWarning("x");
                break;
            case 2:
                w.gui.manager().logError("x");
                break;
            default:
                w.gui.manager().logSuccess("x");
                break;
        }
        QCOMPARE(QByteArray::fromStdString(w.gui.operationLog()->text()), expected);
    }

    void clearLogBringsBackThePlaceholder() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        w.gui.appendLog("a");
        w.gui.clearLog();
        QVERIFY(w.gui.operationLog()->text().empty());
        QVERIFY(w.gui.operationLog()->toPlainText().isEmpty());
        // The first line after clearing must again come without a leading line feed, so "b" is
        // expected and not "\nb".
        w.gui.appendLog("b");
        QCOMPARE(w.gui.operationLog()->text(), std::string("b"));
    }

    void tasksReachTheWidgetsInOrder() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        constexpr int kLines = 300;
        // Builds the body of one task. The letter is copied into the returned lambda because the
        // parameter is gone by the time the task runs, while the window is held by reference and
        // outlives both tasks.
        const auto writer = [&w](char name) {
            return [&w, name] {
                for (int i = 0; i < kLines; ++i) w.gui.appendLog(std::string(1, name) + std::to_string(i));
                w.gui.setStatusText(std::string("done by ") + name);
            };
        };
        w.gui.manager().tasks().run(writer('a'));
        w.gui.manager().tasks().run(writer('b'));
        // Both tasks have to end, and their queued updates reach the widgets, before the log is
        // read and the window goes out of scope.
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        const QStringList lines = gui_tests::logLines(w.gui);
        QCOMPARE(lines.size(), 2 * kLines);
        int nextA = 0;
        int nextB = 0;
        for (const QString& line : lines) {
            // The two tasks may interleave in whatever way they like; what is checked is the order
            // within each. When "a7" turns up, nextA must be 7, however many "b" lines came before
            // it. A lost, doubled or overtaken line breaks the count.
            int& next = line.startsWith('a') ? nextA : nextB;
            QCOMPARE(line.mid(1).toInt(), next++);
        }
        // Either task may be the last to set the status, so the letter at the end is left open.
        QVERIFY(w.gui.statusView()->summaryArea()->toPlainText().startsWith("done by "));
    }

    void messageDialogsShowTextLiterally_data() {
        QTest::addColumn<bool>("error");
        QTest::newRow("information") << false;
        QTest::newRow("error") << true;
    }

    void messageDialogsShowTextLiterally() {
        QFETCH(bool, error);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        // Percent signs would suffer from a formatting step and the tags from rich text; the blank
        // line checks that paragraphs survive.
        const std::string message = "Could not start containers: 100% %v %s <b>bold</b>\n\nnext";
        std::thread caller([&] {
            if (error) {
                w.gui.showError("Start Failed", message);
            } else {
                w.gui.showInfo("Success", message);
            }
        });
        // The GUI thread handles no events while it waits here. The join therefore returns only if
        // showInfo and showError hand their work over without waiting for the GUI thread or for
        // the user's answer.
        caller.join();
        const QString name = error ? "errorDialog" : "infoDialog";
        // The dialog appears once the event loop runs again. A failed comparison leaves the
        // function, so front() below is not reached with an empty list.
        QTRY_COMPARE(gui_tests::visibleDialogs(name).size(), 1);
        auto* box = qobject_cast<QMessageBox*>(gui_tests::visibleDialogs(name).front());
        QCOMPARE(box->windowTitle(), QString(error ? "Start Failed" : "Success"));
        QCOMPARE(box->text(), QString::fromStdString(message));
        // With QMessageBox's default format Qt guesses, and could take the <b> for markup.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->icon(), error ? QMessageBox::Critical : QMessageBox::Information);
        QCOMPARE(box->buttons().size(), 1);
        // A platform style may put a mnemonic "&" into the standard button's label.
        QCOMPARE(box->buttons().front()->text().remove('&'), QStringLiteral("OK"));
        QVERIFY(box->isModal());
        QCOMPARE(box->parentWidget(), &w.window);
    }

    // Errors and status texts quote Docker: the widgets show its controls and
    // overrides escaped, and keep the markers, emoji and line feeds readable.
    void outsideTextIsShownEscapedInEveryWidget() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        // Holds an escape sequence, a carriage return, a right-to-left override, a bell, a C1
        // control and a byte that is not UTF-8, next to an emoji and a line feed. The literal is
        // split so that the "1" is not read as part of \xae.
        const std::string hostile =
            "web\x1b[2J\r\xe2\x80\xae"
            "1-bew \x07\xc2\x9b\xff \xf0\x9f\x9a\x80\nnext";
        const QString shown = QStringLiteral("web\\x1b[2J\\r\\u202e1-bew \\x07\\u009b\\xff \U0001F680\nnext");
        w.gui.manager().logError(hostile);
        w.gui.setStatusText(hostile);
        w.gui.showError("Start Failed", hostile);
        QTRY_COMPARE(gui_tests::visibleDialogs("errorDialog").size(), 1);

        // The marker in front is added by the log itself and must not be escaped along with the
        // message.
        QCOMPARE(w.gui.operationLog()->toPlainText(), QStringLiteral("\u274C ") + shown);
        QCOMPARE(w.gui.statusView()->summaryArea()->toPlainText(), shown);
        auto* box = qobject_cast<QMessageBox*>(gui_tests::visibleDialogs("errorDialog").front());
        QCOMPARE(box->text(), shown);
    }

    void confirmationAnswers_data() {
        // 0 answers yes, 1 answers no, and 2 rejects the dialog without pressing a button.
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << 0 << true;
        QTest::newRow("no") << 1 << false;
        QTest::newRow("closed without an answer") << 2 << false;
    }

    void confirmationAnswers() {
        QFETCH(int, action);
        QFETCH(bool, expected);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        // A list instead of a single bool tells "not answered yet" from "answered no".
        std::vector<bool> answers;
        bool answeredOnGuiThread = false;
        std::thread asker([&] {
            // The callback runs long after the asking thread has ended. It refers to variables of
            // the test function and not of that thread, so they are still there when the answer
            // comes.
            w.gui.confirm("Confirm Removal", "Remove?", [&](bool yes) {
                answers.push_back(yes);
                answeredOnGuiThread = QThread::currentThread() == qApp->thread();
            });
        });
        asker.join();
        QTRY_COMPARE(gui_tests::visibleDialogs("confirmDialog").size(), 1);
        auto* dialog =
            static_cast<gui::screens::ConfirmDialog*>(gui_tests::visibleDialogs("confirmDialog").front());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Confirm Removal"));
        QVERIFY(dialog->isModal());
        // "No" on the left, "Yes" on the right and emphasised.
        QVERIFY(dialog->noButton()->mapToGlobal(QPoint()).x() <
                dialog->yesButton()->mapToGlobal(QPoint()).x());
        QVERIFY(dialog->yesButton()->isDefault());
        QVERIFY(dialog->yesButton()->font().bold());
        QVERIFY(!dialog->noButton()->isDefault());

        if (action == 2) {
            dialog->reject();
        } else {
            QVERIFY(gui_tests::answerConfirmation(action == 0));
        }
        // Closing the dialog without pressing a button has to deliver an answer as well, namely
        // false; a workflow waiting for its callback would otherwise never continue.
        QTRY_COMPARE(answers.size(), std::size_t(1));
        QCOMPARE(answers.front(), expected);
        QVERIFY(answeredOnGuiThread);
        QTRY_VERIFY(gui_tests::visibleDialogs("confirmDialog").isEmpty());
    }

    void busyDialogButtonOnlyClosesTheDialog() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        gui_tests::Gate release;
        // The same order as in a workflow: buttons off, busy dialog up, then the task, which ends
        // by recomputing the buttons and closing the dialog.
        w.gui.manager().disableAllButtons();
        w.gui.showBusy("Starting Containers", "Please wait...");
        w.gui.manager().tasks().run([&] {
            w.gui.appendLog("before");
            // Holds the task between its two log lines, so that the checks after the click are
            // certain to meet a running task.
            release.wait();
            w.gui.appendLog("after");
            w.gui.manager().updateButtonStates();
            w.gui.closeBusy();
        });
        QTRY_COMPARE(gui_tests::visibleDialogs("busyDialog").size(), 1);
        QDialog* busy = gui_tests::visibleDialogs("busyDialog").front();
        QCOMPARE(busy->windowTitle(), QStringLiteral("Starting Containers"));
        QVERIFY(busy->isModal());
        auto* bar = busy->findChild<QProgressBar*>();
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0);  // endless
        auto* button = busy->findChild<QPushButton*>("busyButton");
        QCOMPARE(button->text(), QStringLiteral("Please wait..."));

        // The click takes away the dialog and nothing else: the task is still held at the gate and
        // the install button stays disabled until the task recomputes the states.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(gui_tests::visibleDialogs("busyDialog").isEmpty());
        QVERIFY(w.gui.hasRunningTasks());
        QVERIFY(!w.gui.buttons()->installButton()->isEnabled());

        release.open();
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        // The task calls closeBusy() although the dialog is already gone; that must not disturb
        // its end, and both lines are in the log.
        QCOMPARE(gui_tests::logLines(w.gui), QStringList({"before", "after"}));
        QVERIFY(w.gui.buttons()->installButton()->isEnabled());
        // The temporary directory holds no installation record, so the recomputed state enables
        // installing but not starting.
        QVERIFY(!w.gui.buttons()->startButton()->isEnabled());
    }

    void closingWaitsForTheRunningTask() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        gui_tests::Gate release;
        // Atomic because the task's thread writes it and the GUI thread reads it.
        std::atomic<bool> taskFinished = false;
        w.gui.manager().tasks().run([&] {
            release.wait();
            taskFinished = true;
        });
        // close() returns false when the close event is refused. The window stays, and the notice
        // explains why.
        QVERIFY(!w.window.close());
        QVERIFY(w.window.isVisible());
        QTRY_COMPARE(gui_tests::visibleDialogs("finishingNotice").size(), 1);
        QVERIFY(gui_tests::visibleDialogs("finishingNotice").front()->windowTitle().contains("Closing"));

        release.open();
        // No second close() is made: the refused request is remembered and carried out when the
        // task ends.
        QTRY_VERIFY(!w.window.isVisible());
        QVERIFY(taskFinished);
        QVERIFY(gui_tests::visibleDialogs("finishingNotice").isEmpty());
    }

    void theEventLoopEndsOnceTheTaskHasFinished() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        gui_tests::Gate release;
        std::atomic<bool> taskDone = false;
        w.gui.manager().tasks().run([&] {
            release.wait();
            taskDone = true;
        });
        bool visibleWhileRunning = false;
        // Timers rather than direct calls, because the window has to be closed while exec() is
        // already running.
        QTimer::singleShot(0, &w.window, [&] { w.window.close(); });
        // By now the close request has been made and the task is still held, so the window must
        // still be visible; after that the task may end.
        QTimer::singleShot(300, &w.window, [&] {
            visibleWhileRunning = w.window.isVisible();
            release.open();
        });
        QTimer::singleShot(20000, qApp,
                           [] { QCoreApplication::exit(1); });  // a guard, not the expected way out
        // Closing the last window ends the loop with 0. If the loop hangs, the guard ends it with
        // 1 and the comparison fails instead of blocking the run.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(taskDone);
        QVERIFY(visibleWhileRunning);
    }

    void closingWithNothingRunningCloses() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        // With no task to wait for, the first close() is accepted at once and no notice appears.
        QVERIFY(w.window.close());
        QVERIFY(gui_tests::visibleDialogs("finishingNotice").isEmpty());
    }
};

QTEST_MAIN(LogAndDialogsTest)
#include "log_and_dialogs_test.moc"
