// Whether a newer release is there, as the window tells it: "Update available"
// beside the status line from the newest answer about the installed files
// (the window's own check at start, velun update --check, an update's check),
// and the Update button's question when the repository has nothing new.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "fake_world.hpp"
#include "gui/screens/confirm_dialog.hpp"
#include "internal/config/config.hpp"
#include "internal/downloader/downloader.hpp"
#include "workflows/update_check_workflow.hpp"

using gui_tests::FakeWorld;
using gui_tests::Window;

namespace {

// An installation of the fake repository's files as they are now, with the manifest their download leaves.
void installFromRepository(FakeWorld& world) {
    auto installDir = internal::downloader::DownloadLatest(world.workDir(), false);
    QVERIFY(installDir);
    QVERIFY(internal::config::SaveConfig(world.workDir(),
                                         {*installDir, "velun.example", "10.9.8.7", "latest", "native"}));
}

void changeRepository(FakeWorld& world) {
    world.github.setFile("compose.yaml",
                         test_support::FakeResponse::text("services:\n  web: {image: busybox}\n"));
}

}  // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        internal::downloader::initialize();
        // The other window tests keep off the network at start; these are about that check.
        ::unsetenv(workflows::kNoUpdateCheckVariable);
    }
    void cleanup() { gui_tests::closeAllDialogs(); }

    // A morning's start found nothing; the repository moved on and velun update
    // --check said so: the next start shows it, though a day has not passed.
    void theNewestAnswerAboutTheInstalledFilesIsShownAtStart() {
        FakeWorld world;
        installFromRepository(world);
        {
            Window morning(gui_tests::settingsIn(world.workDir()));
            QTRY_VERIFY(workflows::loadUpdateCheckState(world.workDir()).checkedAt != 0);
            QTest::qWait(100);
            QVERIFY(!morning.gui.updateAvailableLabel()->isVisible());
        }
        changeRepository(world);
        const auto changes = workflows::checkForUpdateAndRemember(world.workDir(), world.installDir());
        QVERIFY(changes && changes->size() == 1);

        const auto requestsBefore = world.github.requests().size();
        Window w(gui_tests::settingsIn(world.workDir()));
        QTRY_VERIFY_WITH_TIMEOUT(w.gui.updateAvailableLabel()->isVisible(), 10000);
        QCOMPARE(world.github.requests().size(), requestsBefore);  // remembered, not asked again
    }

    // Files installed since (an update, a rollback, an install) make the
    // remembered answer nobody's: the label goes once the workflow ends.
    void newlyInstalledFilesHideTheLabel() {
        FakeWorld world;
        installFromRepository(world);
        changeRepository(world);
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        QTRY_VERIFY_WITH_TIMEOUT(w.gui.updateAvailableLabel()->isVisible(), 10000);

        QVERIFY(internal::downloader::DownloadLatest(world.workDir(), false));  // as the update leaves them
        w.gui.manager().handleStatus();
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QTRY_VERIFY(!w.gui.updateAvailableLabel()->isVisible());
    }

    // Ticked while the window is open, the check runs then, not only at the next start.
    void tickingTheCheckChecksAtOnce() {
        FakeWorld world;
        installFromRepository(world);
        workflows::setUpdateCheckEnabled(world.workDir(), false);
        changeRepository(world);
        Window w(gui_tests::settingsIn(world.workDir()));
        auto* check = w.window.findChild<QCheckBox*>(QStringLiteral("updateCheckCheck"));
        QVERIFY(check != nullptr && !check->isChecked());
        QTest::qWait(100);
        QVERIFY(!w.gui.updateAvailableLabel()->isVisible());

        check->click();
        QVERIFY(check->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(w.gui.updateAvailableLabel()->isVisible(), 10000);
        check->click();
        QVERIFY(!w.gui.updateAvailableLabel()->isVisible());
    }

    // Update with nothing new: the window says so and asks, No first, whether
    // to install the same release again; Enter keeps everything as it is.
    void updateWithNothingNewAsksWhetherToInstallTheSameReleaseAgain() {
        FakeWorld world;
        installFromRepository(world);
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);

        QTest::mouseClick(w.gui.buttons()->updateButton(), Qt::LeftButton);
        QDialog* question = nullptr;
        QTRY_VERIFY((question = gui_tests::visibleDialogs(QStringLiteral("confirmDialog")).value(0)) !=
                    nullptr);
        QCOMPARE(question->windowTitle(), QStringLiteral("VELUN Is Up to Date"));
        auto* asked = static_cast<gui::screens::ConfirmDialog*>(question);
        QVERIFY(asked->noButton()->isDefault());
        QVERIFY(!asked->yesButton()->isDefault());
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 0);  // held while the question is open

        QTest::keyClick(question, Qt::Key_Return);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QVERIFY(gui_tests::logLines(w.gui).contains(gui_tests::success("VELUN is up to date")));
        QVERIFY(world.actingDockerCalls().empty());
        QVERIFY(gui_tests::visibleDialogs(QStringLiteral("busyDialog")).isEmpty());
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
    }
};

QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
