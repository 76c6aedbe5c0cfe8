// The end-to-end road's install through the Qt window: the Install button
// pressed like an operator would, against the real engine the road started.
// The road passes the settings in VELUN_E2E_WORK_DIR, VELUN_E2E_BASE_DOMAIN and
// VELUN_E2E_IP (Qt Test owns the command line).
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "gui/window_fixture.hpp"
#include "support/private_etc.hpp"

namespace {

std::string setting(const char* name) { return qEnvironmentVariable(name).toStdString(); }

}  // namespace

class WindowInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // It writes /etc/hosts: only the private copy the road runs in.
        if (auto problem = test_support::privateEtcProblem()) QFAIL(problem->c_str());
    }

    void installButtonInstallsThePlatform() {
        const workflows::Settings settings{.workDir = setting("VELUN_E2E_WORK_DIR"),
                                           .baseURL = setting("VELUN_E2E_BASE_DOMAIN"),
                                           .ipAddress = setting("VELUN_E2E_IP"),
                                           .verbose = false};
        QVERIFY2(!settings.workDir.empty(), "VELUN_E2E_WORK_DIR is not set");
        gui_tests::Window w(settings);
        QCOMPARE(w.gui.statusLabel->text(), QStringLiteral("Status: Not Installed"));
        QVERIFY(w.gui.installButton->isEnabled());

        QTest::mouseClick(w.gui.installButton, Qt::LeftButton);
        // Pulling nothing, a real install takes seconds; the margin is for a loaded machine.
        QVERIFY(gui_tests::waitUntilSettled(w.gui, 300000));

        QCOMPARE(gui_tests::messageBoxTexts(QStringLiteral("errorDialog")), QStringList());
        const QStringList information = gui_tests::messageBoxTexts(QStringLiteral("infoDialog"));
        QCOMPARE(information.size(), 1);
        QVERIFY2(information.first().startsWith(QStringLiteral("Installation Complete|")), qPrintable(information.first()));
        // The road's engine is a private socket, which the status line names.
        QCOMPARE(w.gui.statusLabel->text(), QStringLiteral("Status: Installed (Version latest) \u00B7 engine: ") +
                                                qEnvironmentVariable("DOCKER_HOST"));
        QCOMPARE(gui_tests::logLines(w.gui).last(), QString::fromStdString(gui_tests::kSuccess + "Status retrieved successfully"));
        QVERIFY(w.gui.startButton->isEnabled());
        gui_tests::closeAllDialogs();
    }
};

QTEST_MAIN(WindowInstall)
#include "window_install.moc"
