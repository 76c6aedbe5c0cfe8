// The end-to-end road's install through the Qt window: the Install button
// pressed like an operator would, against the real engine the road started;
// then the Container Status tab, which must list the platform's container and
// follow it when it is stopped from outside, with no button pressed.
// The road passes the settings in VELUN_E2E_WORK_DIR, VELUN_E2E_BASE_DOMAIN and
// VELUN_E2E_IP (Qt Test owns the command line).
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "gui/screens/container_table.hpp"
#include "gui/window_fixture.hpp"
#include "support/private_etc.hpp"

namespace {

std::string setting(const char* name) { return qEnvironmentVariable(name).toStdString(); }

// The table's columns that matter here.
constexpr int kServiceColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kStateColumn = 3;

int rowOf(const QTableWidget* table, const QString& service) {
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, kServiceColumn) && table->item(row, kServiceColumn)->text() == service)
            return row;
    }
    return -1;
}

QString stateOf(const QTableWidget* table, const QString& service) {
    const int row = rowOf(table, service);
    return row < 0 ? QString() : table->item(row, kStateColumn)->text();
}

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
        QCOMPARE(w.gui.statusLabel()->text(), QStringLiteral("Status: Not Installed"));
        QVERIFY(w.gui.buttons()->installButton()->isEnabled());

        QTest::mouseClick(w.gui.buttons()->installButton(), Qt::LeftButton);
        // Pulling nothing, a real install takes seconds; the margin is for a loaded machine.
        QVERIFY(gui_tests::waitUntilSettled(w.gui, 300000));

        QCOMPARE(gui_tests::messageBoxTexts(QStringLiteral("errorDialog")), QStringList());
        const QStringList information = gui_tests::messageBoxTexts(QStringLiteral("infoDialog"));
        QCOMPARE(information.size(), 1);
        QVERIFY2(information.first().startsWith(QStringLiteral("Installation Complete|")),
                 qPrintable(information.first()));
        // The road's engine is a private socket, which the status line names.
        QCOMPARE(w.gui.statusLabel()->text(),
                 QStringLiteral("Status: Installed (Version latest) \u00B7 engine: ") +
                     qEnvironmentVariable("DOCKER_HOST"));
        QCOMPARE(gui_tests::logLines(w.gui).last(),
                 QString::fromStdString(gui_tests::kSuccess + "Status retrieved successfully"));
        QVERIFY(w.gui.buttons()->startButton()->isEnabled());
        gui_tests::closeAllDialogs();

        // The Container Status tab lists the platform's container as running.
        w.gui.tabs()->setCurrentWidget(w.gui.statusView());
        const QTableWidget* table = w.gui.statusView()->table();
        const QString service = QStringLiteral("platform");
        QTRY_VERIFY2_WITH_TIMEOUT(
            stateOf(table, service) == QStringLiteral("running"),
            qPrintable(QStringLiteral("the tab says: ") + w.gui.statusView()->notice()->text()), 30000);
        const QString container = table->item(rowOf(table, service), kNameColumn)->text();

        // Stopped from outside, it shows as stopped within 2 s, with no button pressed.
        QElapsedTimer sinceStop;
        QProcess stop;
        stop.start(QStringLiteral("docker"), {QStringLiteral("stop"), container});
        QVERIFY(stop.waitForStarted());
        // The engine's stop itself takes its time; the window's share starts once it has happened.
        QVERIFY(stop.waitForFinished(60000));
        QCOMPARE(stop.exitCode(), 0);
        sinceStop.start();
        // With the status its process ended with: the stop's signal, as "exited (137)".
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(table, service).startsWith(QStringLiteral("exited (")), 2000);
        std::printf("VELUN_E2E_TABLE_LATENCY_MS=%lld\n", static_cast<long long>(sinceStop.elapsed()));
        QCOMPARE(w.gui.statusView()->notice()->isVisible(), false);
    }
};

QTEST_MAIN(WindowInstall)
#include "window_install.moc"
