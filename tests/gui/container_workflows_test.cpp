// Start, stop, status and the browser through the real window: its buttons,
// its busy dialog, its result dialogs and the log the tasks leave behind.
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "fake_world.hpp"
#include "gui/screens/history_view.hpp"
#include "gui/screens/status_view.hpp"
#include "internal/config/run_history.hpp"
#include "internal/downloader/downloader.hpp"

using gui_tests::error;
using gui_tests::FakeWorld;
using gui_tests::info;
using gui_tests::success;
using gui_tests::Window;

class ContainerWorkflowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { internal::downloader::initialize(); }
    void cleanup() { gui_tests::closeAllDialogs(); }

    void startRunsUnderTheBusyDialogAndEndsWithTheStatus() {
        FakeWorld world;
        world.install();
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        gui_tests::DialogRecorder recorder;

        QTest::mouseClick(w.gui.buttons()->startButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(gui_tests::logLines(w.gui), gui_tests::statusLogLines());
        QCOMPARE(gui_tests::messageBoxTexts("infoDialog"),
                 QStringList{"Success|VELUN containers have been started successfully!"});
        QVERIFY(gui_tests::visibleDialogs("errorDialog").isEmpty());
        QVERIFY(recorder.shown().size() >= 2);
        QCOMPARE(recorder.shown().front().objectName, QStringLiteral("busyDialog"));
        QCOMPARE(recorder.shown().front().title, QStringLiteral("Starting Containers"));
        QCOMPARE(recorder.shown().front().buttonText, QStringLiteral("Please wait..."));
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
        QVERIFY(w.gui.statusView()->summaryArea()->toPlainText().startsWith("VELUN Installation Status\n"));

        const auto calls = world.actingDockerCalls();
        QVERIFY(!calls.empty());
        QVERIFY(calls.back().env.contains("VELUN_DOCKER_CONTEXT"));
        QCOMPARE(calls.back().env.at("VELUN_DOCKER_CONTEXT"), std::string("native"));
    }

    void stopLeavesItsLinesAndStoppedText() {
        FakeWorld world;
        world.install();
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        gui_tests::DialogRecorder recorder;

        QTest::mouseClick(w.gui.buttons()->stopButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(gui_tests::logLines(w.gui), QStringList({info("Stopping VELUN containers..."),
                                                          success("Containers stopped successfully")}));
        QCOMPARE(w.gui.statusView()->summaryArea()->toPlainText(), QStringLiteral("Containers are stopped"));
        QCOMPARE(gui_tests::messageBoxTexts("infoDialog"),
                 QStringList{"Success|VELUN containers have been stopped successfully!"});
        QCOMPARE(recorder.shown().front().title, QStringLiteral("Stopping Containers"));
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
        bool composeDown = false;
        for (const auto& call : world.dockerCalls()) composeDown = composeDown || call.ends_with(" down");
        QVERIFY(composeDown);
    }

    // The History tab lists the runs newest first, a run the window ends joins
    // them, and the Container Status tab says when the last backup was.
    void historyTabListsEachRunAndTheStatusTabTheLastBackup() {
        FakeWorld world;
        world.install();
        QVERIFY(internal::config::AppendRunRecord(world.workDir(), {.what = "backup",
                                                                    .started = 1798996740,
                                                                    .ended = 1798996800,
                                                                    .outcome = "succeeded",
                                                                    .archiveBytes = 2048,
                                                                    .checked = {},
                                                                    .error = {}}));
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        QTableWidget* table = w.gui.historyView()->table();
        QTRY_COMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("backup"));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("2.0 KiB"));
        QCOMPARE(w.gui.statusView()->lastBackup()->text(),
                 QStringLiteral("Last backup: 2027-01-03 17:20 UTC"));

        world.fakes.addRuleWritingErrors("docker", "compose*down*", 1, "engine \x1b[2Jgone");
        QTest::mouseClick(w.gui.buttons()->stopButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        gui_tests::closeAllDialogs();
        QTRY_COMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("stop"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("failed"));
        QVERIFY2(table->item(0, 5)->toolTip().contains(QStringLiteral("engine \\x1b[2Jgone")),
                 qPrintable(table->item(0, 5)->toolTip()));
        QVERIFY(w.gui.historyView()->notice()->isHidden());
    }

    void failedStartShowsTheErrorAndStillEndsTheTask() {
        FakeWorld world;
        world.install();
        world.fakes.addRule("docker", "compose* up *", 1);
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);

        QTest::mouseClick(w.gui.buttons()->startButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        const QStringList lines = gui_tests::logLines(w.gui);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], info("Starting VELUN containers..."));
        QVERIFY(lines[1].startsWith(error("Failed to start containers: ")));
        const QStringList errors = gui_tests::messageBoxTexts("errorDialog");
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].startsWith("Start Failed|Could not start containers: "));
        QVERIFY(gui_tests::visibleDialogs("busyDialog").isEmpty());
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
        QVERIFY(w.gui.statusView()->summaryArea()->toPlainText().isEmpty());
    }

    void startWithoutAnInstallationStopsAtOnce() {
        FakeWorld world;
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        // The button is disabled here; the handler still guards itself.
        w.gui.manager().handleStart();
        QCOMPARE(gui_tests::logLines(w.gui),
                 QStringList({info("Starting VELUN containers..."),
                              error("VELUN is not installed. Please install first.")}));
        QCOMPARE(gui_tests::messageBoxTexts("errorDialog"),
                 QStringList{"Not Installed|VELUN is not installed. Please click 'Install VELUN' first."});
        QVERIFY(gui_tests::visibleDialogs("busyDialog").isEmpty());
        QVERIFY(w.gui.buttons()->installButton()->isEnabled());
        QVERIFY(!w.gui.buttons()->startButton()->isEnabled());
        QVERIFY(world.actingDockerCalls().empty());
    }

    // Only the status run closing a removal takes "nothing installed" as a
    // state; one the operator asks for is refused as before.
    void statusAskedForWithoutAnInstallationIsRefused() {
        FakeWorld world;
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        // The button is disabled here; the request still reaches the workflow.
        emit w.gui.statusView()->refreshRequested();
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QCOMPARE(gui_tests::logLines(w.gui),
                 QStringList({info("Retrieving container status..."),
                              error("VELUN is not installed. Please install first.")}));
        QCOMPARE(gui_tests::messageBoxTexts("errorDialog"),
                 QStringList{"Not Installed|VELUN is not installed."});
        QVERIFY(w.gui.statusView()->summaryArea()->toPlainText().isEmpty());
    }

    void refreshStatusTouchesNoButton() {
        FakeWorld world;
        const auto record = world.install("2.5");
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);

        w.gui.statusView()->refreshButton()->click();  // on the other tab, so clicked directly
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
        QVERIFY(gui_tests::visibleDialogs("busyDialog").isEmpty());
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(gui_tests::logLines(w.gui), gui_tests::statusLogLines());
        const QString expected = QString::fromStdString(
            "VELUN Installation Status\n========================\n\nInstallation Directory: " +
            record.InstallDir +
            "\nVersion: 2.5\nBase URL: velun.example\nIP Address: 10.9.8.7\n\nContainer "
            "Status:\n----------------\n"
            "no containers");
        QCOMPARE(w.gui.statusView()->summaryArea()->toPlainText(), expected);
        QVERIFY(world.actingDockerCalls().empty());
    }

    void browserFallsBackToTheNextLauncher() {
        FakeWorld world;
        world.install();
        for (const char* launcher : {"xdg-open", "sensible-browser", "x-www-browser"})
            world.fakes.makeMissing(launcher);
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);

        QTest::mouseClick(w.gui.buttons()->openBrowserButton(), Qt::LeftButton);
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);  // the browser workflow disables nothing
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(gui_tests::logLines(w.gui),
                 QStringList({info("Opening VELUN admin interface..."),
                              success("Opened https://admin.velun.example in your default browser")}));
        QTRY_COMPARE(world.fakes.callsTo("firefox").size(), std::size_t(1));
        QCOMPARE(world.fakes.callsTo("firefox").front().args,
                 std::vector<std::string>{"https://admin.velun.example"});
        QVERIFY(gui_tests::visibleDialogs("errorDialog").isEmpty());
    }

    void browserErrorNamesTheAddress() {
        FakeWorld world;
        world.install();
        for (const char* launcher : {"xdg-open", "sensible-browser", "x-www-browser", "firefox"}) {
            world.fakes.makeMissing(launcher);
        }
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);

        QTest::mouseClick(w.gui.buttons()->openBrowserButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        const QStringList lines = gui_tests::logLines(w.gui);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].startsWith(error("Failed to open browser: failed to open browser: ")));
        QCOMPARE(lines[2], info("Please manually open: https://admin.velun.example"));
        QCOMPARE(gui_tests::messageBoxTexts("errorDialog"),
                 QStringList{"Browser Error|Could not open browser automatically.\n\nPlease manually open:\n"
                             "https://admin.velun.example"});
    }

    void busyButtonAndClosingWhileATaskRuns() {
        FakeWorld world;
        world.install();
        world.holdDocker();
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);

        QTest::mouseClick(w.gui.buttons()->stopButton(), Qt::LeftButton);
        QTRY_COMPARE(gui_tests::visibleDialogs("busyDialog").size(), 1);
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 0);

        // The busy dialog's button closes only the dialog; the task goes on.
        QTest::mouseClick(
            gui_tests::visibleDialogs("busyDialog").front()->findChild<QPushButton*>("busyButton"),
            Qt::LeftButton);
        QTRY_VERIFY(gui_tests::visibleDialogs("busyDialog").isEmpty());
        QVERIFY(w.gui.hasRunningTasks());
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 0);

        // Closing the window now waits for the task and says so.
        QVERIFY(!w.window.close());
        QTRY_COMPARE(gui_tests::visibleDialogs("finishingNotice").size(), 1);
        QVERIFY(w.window.isVisible());

        world.release();
        QTRY_VERIFY_WITH_TIMEOUT(!w.window.isVisible(), 20000);
        QVERIFY(!w.gui.hasRunningTasks());
        QCOMPARE(gui_tests::logLines(w.gui).last(), success("Containers stopped successfully"));
    }
};

QTEST_MAIN(ContainerWorkflowsTest)
#include "container_workflows_test.moc"
