// Install, update and removal through the real window: the confirmation
// dialogs, the busy dialog, the result dialogs and the state left behind. They
// write /etc/hosts, so they run only where it is a private copy.
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "build_settings.hpp"
#include "fake_world.hpp"
#include "gui/screens/confirm_dialog.hpp"
#include "gui/screens/container_table.hpp"
#include "internal/downloader/downloader.hpp"
#include "support/private_etc.hpp"

using gui_tests::error;
using gui_tests::FakeWorld;
using gui_tests::info;
using gui_tests::success;
using gui_tests::warning;
using gui_tests::Window;

namespace {

std::string hostsFile() { return test_support::readFile("/etc/hosts"); }

}  // namespace

class InstallationWorkflowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (auto problem = test_support::privateEtcProblem()) QSKIP(problem->c_str());
        internal::downloader::initialize();
    }
    void cleanup() { gui_tests::closeAllDialogs(); }

    void installAnsweredYesRunsToTheEnd() {
        FakeWorld world;
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w, /*superuser=*/false);
        gui_tests::DialogRecorder recorder;

        QTest::mouseClick(w.gui.buttons()->installButton(), Qt::LeftButton);
        QTRY_COMPARE(gui_tests::visibleDialogs("confirmDialog").size(), 1);
        QCOMPARE(gui_tests::visibleDialogs("confirmDialog").front()->windowTitle(),
                 QStringLiteral("Admin Privileges Required"));
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 0);
        QCOMPARE(gui_tests::logLines(w.gui).last(),
                 warning("Hosts file updates may fail - you may need to configure hosts manually"));

        QVERIFY(gui_tests::answerConfirmation(true));
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(gui_tests::logLines(w.gui), gui_tests::statusLogLines());
        QCOMPARE(w.gui.statusLabel()->text(), QStringLiteral("Status: Installed (Version latest)"));
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
        QVERIFY(w.gui.statusView()->summaryArea()->toPlainText().contains(
            "Installation Directory: " + QString::fromStdString(world.installDir())));
        const QString domain = QString::fromUtf8(build_settings::kDefaultBaseDomain);
        QCOMPARE(gui_tests::messageBoxTexts("infoDialog"),
                 QStringList{"Installation Complete|VELUN version latest has been installed successfully!\n\n"
                             "Access VELUN at:\nhttps://admin." +
                             domain +
                             "\n\nDefault credentials:\n"
                             "Username: admin\nPassword: " +
                             QString::fromUtf8(build_settings::kDefaultAdminPassword)});
        QVERIFY(gui_tests::visibleDialogs("errorDialog").isEmpty());

        // The busy dialog came after the question and is gone again.
        QStringList shown;
        for (const auto& dialog : recorder.shown())
            shown << dialog.objectName + ":" + dialog.title + ":" + dialog.buttonText;
        QCOMPARE(shown.mid(0, 2), QStringList({"confirmDialog:Admin Privileges Required:",
                                               "busyDialog:Installing VELUN:Running..."}));
        QVERIFY(gui_tests::visibleDialogs("busyDialog").isEmpty());

        const auto record = internal::config::LoadConfig(world.workDir());
        QVERIFY(record.has_value());
        QCOMPARE(record->Version, std::string("latest"));
        QCOMPARE(record->DockerContext, std::string("native"));
        QVERIFY(std::filesystem::exists(std::filesystem::path(world.installDir()) / "compose.yaml"));
        QVERIFY(hostsFile().find("# VELUN START") != std::string::npos);
        bool composeUp = false;
        for (const auto& call : world.dockerCalls())
            composeUp = composeUp || call.ends_with("up -d --remove-orphans");
        QVERIFY(composeUp);
    }

    void installAnsweredNoCreatesNothing() {
        FakeWorld world;
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w, /*superuser=*/false);

        QTest::mouseClick(w.gui.buttons()->installButton(), Qt::LeftButton);
        QTRY_COMPARE(gui_tests::visibleDialogs("confirmDialog").size(), 1);
        QVERIFY(gui_tests::answerConfirmation(false));
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        const QStringList lines = gui_tests::logLines(w.gui);
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.last(), error("Installation cancelled by user"));
        QVERIFY(!std::filesystem::exists(world.workDir()));
        QVERIFY(w.gui.buttons()->installButton()->isEnabled());
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 1);
        QVERIFY(world.actingDockerCalls().empty());
    }

    void installAsSuperuserAsksNothing() {
        FakeWorld world;
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w, /*superuser=*/true);
        gui_tests::DialogRecorder recorder;

        QTest::mouseClick(w.gui.buttons()->installButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(recorder.shown().front().objectName, QStringLiteral("busyDialog"));
        QCOMPARE(gui_tests::messageBoxTexts("infoDialog").size(), 1);
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
    }

    // Started from a menu there is no console to ask on: with no docker
    // program the window asks in a dialog whose default is No, and No ends
    // in the fixed dialog with nothing downloaded.
    void installWithoutDockerAsksInTheWindow() {
        FakeWorld world;
        world.fakes.makeMissing("docker");
        world.fakes.addProgram("pkexec");
        Window w(gui_tests::settingsIn(world.workDir()));
        w.gui.manager().setEffectiveUidSource([] { return 0u; });
        w.gui.manager().setDockerInstallerPath((world.fakes.binDir() / "pkexec").string());

        QTest::mouseClick(w.gui.buttons()->installButton(), Qt::LeftButton);
        QTRY_COMPARE(gui_tests::visibleDialogs("confirmDialog").size(), 1);
        auto* question =
            static_cast<gui::screens::ConfirmDialog*>(gui_tests::visibleDialogs("confirmDialog").front());
        QCOMPARE(question->windowTitle(), QStringLiteral("Install Docker?"));
        QVERIFY(question->noButton()->isDefault());
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 0);
        QVERIFY(gui_tests::answerConfirmation(false));
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(gui_tests::messageBoxTexts("errorDialog"),
                 QStringList{"Docker Not Available|Docker is not installed or not running.\n\nPlease install "
                             "Docker:\n\u2022 Install Docker Engine\n\nThen restart this application."});
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 1);
        QVERIFY(world.fakes.callsTo("curl").empty());
        QVERIFY(world.fakes.callsTo("pkexec").empty());
    }

    void updateKeepsTheEnvironmentFilesAndABackup() {
        FakeWorld world;
        world.install("1.4");
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        gui_tests::DialogRecorder recorder;

        QTest::mouseClick(w.gui.buttons()->updateButton(), Qt::LeftButton);
        QTRY_COMPARE(gui_tests::visibleDialogs("confirmDialog").size(), 1);
        QCOMPARE(gui_tests::visibleDialogs("confirmDialog").front()->windowTitle(),
                 QStringLiteral("Confirm Update"));
        QVERIFY(gui_tests::answerConfirmation(true));
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(gui_tests::messageBoxTexts("infoDialog"),
                 QStringList{"Update Complete|VELUN has been updated successfully!\n\nOld version: 1.4\n"
                             "New version: latest\n\nYour configuration and data have been preserved."});
        QCOMPARE(recorder.shown().at(1).title, QStringLiteral("Updating VELUN"));
        QCOMPARE(gui_tests::logLines(w.gui), gui_tests::statusLogLines());
        QCOMPARE(w.gui.statusLabel()->text(), QStringLiteral("Status: Installed (Version latest)"));
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
        const std::filesystem::path installDir = world.installDir();
        QCOMPARE(test_support::readFile(installDir / ".env"), std::string("old .env\n"));
        QCOMPARE(test_support::readFile(world.installDir() + ".backup/compose.yaml"),
                 std::string("old compose.yaml\n"));
        QVERIFY(test_support::readFile(installDir / "compose.yaml") != "old compose.yaml\n");
    }

    void updateAnsweredNoChangesNothing() {
        FakeWorld world;
        world.install("1.4");
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);

        QTest::mouseClick(w.gui.buttons()->updateButton(), Qt::LeftButton);
        QTRY_COMPARE(gui_tests::visibleDialogs("confirmDialog").size(), 1);
        QVERIFY(gui_tests::answerConfirmation(false));
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(gui_tests::logLines(w.gui),
                 QStringList({info("Updating VELUN..."), info("Checking for updates..."),
                              info("Changed: compose.yaml"), info("Update cancelled by user")}));
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
        QVERIFY(!std::filesystem::exists(world.installDir() + ".backup"));
    }

    // The issue this guards: a removal that succeeded used to be followed by a
    // "Not Installed" error and left the tab describing the gone installation.
    void removalEndsWithOneDialogAndNothingInstalledShown() {
        FakeWorld world;
        world.install();
        // One container in the engine's list, so the table has a row to lose.
        const auto listing = world.home / "listing.json";
        test_support::writeFile(
            listing, R"J({"ID":"3f1c","Image":"velun/app:latest","Labels":"com.docker.compose.project=)J"
                     R"J(velun,com.docker.compose.service=app","Names":"velun-app-1","Ports":"",)J"
                     R"J("RunningFor":"2 minutes ago","State":"exited","Status":"Exited (0) 5 seconds ago"})J"
                     "\n");
        world.scriptDocker("*\" ps \"*) cat '" + listing.string() + "';;\n");
        auto window = std::make_unique<Window>(gui_tests::settingsIn(world.workDir()));
        Window& w = *window;
        world.prepare(w);
        QTRY_COMPARE_WITH_TIMEOUT(w.gui.statusView()->table()->rowCount(), 1, 10000);
        // Stopped first, as an operator would: the tab then says so.
        QTest::mouseClick(w.gui.buttons()->stopButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QCOMPARE(w.gui.statusView()->summaryArea()->toPlainText(), QStringLiteral("Containers are stopped"));
        gui_tests::closeAllDialogs();
        gui_tests::DialogRecorder recorder;

        QTest::mouseClick(w.gui.buttons()->removeButton(), Qt::LeftButton);
        // First the removal's own question, No its default; then whether to
        // back up first, Yes, No or Cancel, Cancel its default.
        QTRY_COMPARE(gui_tests::visibleDialogs("confirmDialog").size(), 1);
        auto* question =
            static_cast<gui::screens::ConfirmDialog*>(gui_tests::visibleDialogs("confirmDialog").front());
        QCOMPARE(question->windowTitle(), QStringLiteral("Confirm Removal"));
        QVERIFY(question->noButton()->isDefault());
        QVERIFY(gui_tests::answerConfirmation(true));
        QTRY_COMPARE(gui_tests::visibleDialogs("chooseDialog").size(), 1);
        auto* backup = qobject_cast<QMessageBox*>(gui_tests::visibleDialogs("chooseDialog").front());
        QVERIFY(backup != nullptr);
        QCOMPARE(backup->windowTitle(), QStringLiteral("Back Up First?"));
        QCOMPARE(backup->buttons().size(), 3);
        QCOMPARE(backup->defaultButton(), backup->button(QMessageBox::Cancel));
        QTest::mouseClick(backup->button(QMessageBox::No), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(recorder.shown().at(2).title, QStringLiteral("Removing VELUN"));
        QStringList messageBoxes;
        for (const auto& shown : recorder.shown()) {
            if (shown.objectName == "infoDialog" || shown.objectName == "errorDialog")
                messageBoxes << shown.objectName + "|" + shown.title;
        }
        QCOMPARE(messageBoxes, QStringList{"infoDialog|Removal Complete"});
        QCOMPARE(gui_tests::messageBoxTexts("infoDialog"),
                 QStringList{"Removal Complete|VELUN has been removed successfully."});
        const QStringList lines = gui_tests::logLines(w.gui);
        QCOMPARE(lines.first(), info("Removing VELUN installation..."));
        QCOMPARE(lines.last(), success("\u2728 VELUN has been removed successfully!"));
        QVERIFY2(lines.filter(error("")).isEmpty(), qPrintable(lines.join('\n')));
        QCOMPARE(w.gui.statusView()->summaryArea()->toPlainText(), QStringLiteral("VELUN is not installed."));
        QCOMPARE(w.gui.statusView()->table()->rowCount(), 0);
        QVERIFY(!w.gui.statusView()->notice()->isVisibleTo(w.gui.statusView()));
        QCOMPARE(w.gui.statusLabel()->text(), QStringLiteral("Status: Not Installed"));
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 1);
        QVERIFY(w.gui.buttons()->installButton()->isEnabled());
        QVERIFY(!w.gui.manager().cfg().has_value());
        QVERIFY(!std::filesystem::exists(world.installDir()));
        QVERIFY(!std::filesystem::exists(std::filesystem::path(world.workDir()) / ".velun-config.json"));

        // A window started afterwards finds nothing installed.
        window.reset();
        Window restarted(gui_tests::settingsIn(world.workDir()));
        world.prepare(restarted);
        QCOMPARE(restarted.gui.statusLabel()->text(), QStringLiteral("Status: Not Installed"));
        QCOMPARE(gui_tests::enabledButtonCount(restarted.gui), 1);
    }

    // Install pressed with an installation in place: asked first, No the
    // default; answered yes, the operator's edited .env survives it.
    void secondInstallAsksAndKeepsTheEditedEnvironmentFile() {
        FakeWorld world;
        world.install();
        const auto env = std::filesystem::path(world.installDir()) / ".env";
        test_support::writeFile(env, "OPERATOR_SECRET=edited by the operator\n");
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w, /*superuser=*/true);

        QTest::mouseClick(w.gui.buttons()->installButton(), Qt::LeftButton);
        QTRY_COMPARE(gui_tests::visibleDialogs("confirmDialog").size(), 1);
        auto* question =
            static_cast<gui::screens::ConfirmDialog*>(gui_tests::visibleDialogs("confirmDialog").front());
        QCOMPARE(question->windowTitle(), QStringLiteral("Install Again?"));
        QVERIFY(question->noButton()->isDefault());
        QCOMPARE(question->findChild<QLabel*>(QStringLiteral("confirmMessage"))->text(),
                 "VELUN is already installed in " + QString::fromStdString(world.workDir()) +
                     ". Install it again? The deployment files are downloaded anew; your .env and velun.env "
                     "are kept.");
        QVERIFY(gui_tests::answerConfirmation(true));
        QVERIFY(gui_tests::waitUntilSettled(w.gui));

        QCOMPARE(test_support::readFile(env), std::string("OPERATOR_SECRET=edited by the operator\n"));
        QCOMPARE(gui_tests::messageBoxTexts("infoDialog").size(), 1);
        QVERIFY(gui_tests::messageBoxTexts("infoDialog").front().startsWith("Installation Complete|"));
    }
};

QTEST_MAIN(InstallationWorkflowsTest)
#include "installation_workflows_test.moc"
