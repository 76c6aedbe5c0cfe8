// The "Container Status" tab's table: filled from Docker's JSON listing, kept
// live by the watcher child without a button, one clear line when Docker cannot
// be read, the watcher started again after a growing pause, and the watcher
// child gone with the window.
#include "gui/live/live_status.hpp"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "fake_world.hpp"
#include "gui/screens/container_table.hpp"
#include "internal/docker/containers.hpp"
#include "internal/downloader/downloader.hpp"

using gui_tests::FakeWorld;
using gui_tests::Window;

namespace {

// Two containers as docker ps lists them: one object a line, the service in the labels.
const std::string kListing =
    R"J({"ID":"3f1c","Image":"velun/app:latest","Labels":"com.docker.compose.project=velun,)J"
    R"J(com.docker.compose.service=app","Names":"velun-app-1","Ports":"0.0.0.0:8080->80/tcp",)J"
    R"J("RunningFor":"2 minutes ago","State":"running","Status":"Up 2 minutes (healthy)"})J"
    "\n"
    R"J({"ID":"8a2b","Image":"postgres:16","Labels":"com.docker.compose.project=velun,com.docker.compose.service=db",)J"
    R"J("Names":"velun-db-1","Ports":"","RunningFor":"3 hours ago","State":"exited",)J"
    R"J("Status":"Exited (137) 5 seconds ago"})J"
    "\n";

const char* const kUnreachable =
    "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?";

QStringList row(const QTableWidget* table, int index) {
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column) {
        if (!table->isColumnHidden(column)) cells << table->item(index, column)->text();
    }
    return cells;
}

QString notice(Window& w) {
    const QLabel* line = w.gui.statusView()->notice();
    return line->isVisibleTo(w.gui.statusView()) ? line->text() : QString();
}

// A docker whose container list is the file `listing`, and whose events watcher
// prints one event once `trigger` exists.
std::string listingDocker(const std::filesystem::path& listing, const std::filesystem::path& trigger) {
    return "*\" ps \"*) cat '" + listing.string() +
           "';;\n"
           "\" events \"*)\n"
           "  while [ ! -e '" +
           trigger.string() +
           "' ]; do sleep 0.02; done\n"
           "  echo '{\"Type\":\"container\",\"Action\":\"die\",\"Actor\":{\"ID\":\"3f1c\","
           "\"Attributes\":{\"name\":\"velun-app-1\",\"com.docker.compose.service\":\"app\"}}}'\n"
           "  exec sleep 600;;\n";
}

bool processGone(int pid) {
    // Killed and reaped: no entry at all, not even a zombie's.
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

}  // namespace

class LiveStatusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { internal::downloader::initialize(); }
    void cleanup() { gui_tests::closeAllDialogs(); }

    void tableShowsTheListingAndFollowsAChangeWithoutAButton() {
        FakeWorld world;
        world.install();
        const auto listing = world.home / "listing.json";
        const auto trigger = world.home / "trigger";
        test_support::writeFile(listing, kListing);
        world.scriptDocker(listingDocker(listing, trigger));
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        w.gui.tabs()->setCurrentWidget(w.gui.statusView());

        const QTableWidget* table = w.gui.statusView()->table();
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, 10000);
        // CPU and Memory stay empty: this engine reports no figures.
        QCOMPARE(row(table, 0), QStringList({"app", "velun-app-1", "velun/app:latest", "running", "healthy",
                                             "0.0.0.0:8080->80/tcp", "2 minutes", "", ""}));
        QCOMPARE(row(table, 1),
                 QStringList({"db", "velun-db-1", "postgres:16", "exited (137)", "none", "", "", "", ""}));
        QCOMPARE(notice(w), QString());
        // The summary above the table is the status workflow's, untouched.
        QVERIFY(w.gui.statusView()->summaryArea()->toPlainText().isEmpty());

        // The app container dies outside the window: the watcher sees it.
        std::string changed = kListing;
        changed.replace(changed.find("\"State\":\"running\""), 17, "\"State\":\"exited\"");
        test_support::writeFile(listing, changed);
        test_support::writeFile(trigger, "");
        QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 3)->text(), QStringLiteral("exited"), 2000);
    }

    // A field of Docker's cannot draw a row of its own, ring, recolour the
    // window's terminal or turn the cell around: each cell shows it escaped.
    void dockersTextsAreShownEscapedInTheirCells_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("carriage return and a fake row")
            << QByteArray("web\rapp  velun-app-1  running  healthy")
            << QStringLiteral("web\\rapp  velun-app-1  running  healthy");
        QTest::newRow("line feed") << QByteArray("web\nall healthy") << QStringLiteral("web\\nall healthy");
        QTest::newRow("escape sequence, bell, backspace")
            << QByteArray("a\x1b[31m\x07\b") << QStringLiteral("a\\x1b[31m\\x07\\x08");
        QTest::newRow("NUL and DEL") << QByteArray("a\0b\x7f", 4) << QStringLiteral("a\\x00b\\x7f");
        QTest::newRow("C1 control") << QByteArray(
                                           "a\xc2\x9b"
                                           "31m")
                                    << QStringLiteral("a\\u009b31m");
        QTest::newRow("right-to-left override and isolate") << QByteArray(
                                                                   "\xe2\x80\xae"
                                                                   "gpj\xe2\x81\xa7")
                                                            << QStringLiteral("\\u202egpj\\u2067");
        QTest::newRow("paragraph separator") << QByteArray(
                                                    "a\xe2\x80\xa9"
                                                    "b")
                                             << QStringLiteral("a\\u2029b");
        QTest::newRow("not UTF-8") << QByteArray("a\xff\xc0") << QStringLiteral("a\\xff\\xc0");
        QTest::newRow("UTF-8 text stays")
            << QByteArray("caf\xc3\xa9 \xe2\x80\xa6") << QStringLiteral("caf\u00e9 \u2026");
    }

    void dockersTextsAreShownEscapedInTheirCells() {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        const std::string field = text.toStdString();
        gui::screens::ContainerTable table(nullptr);
        table.showContainers({{.service = field,
                               .name = field,
                               .image = field,
                               .state = field,
                               .health = field,
                               .ports = field,
                               .status = "Up " + field,
                               .node = field,
                               .replicas = field}});
        table.showStats({{.name = field, .cpu = field, .memory = field}});
        QCOMPARE(table.rowCount(), 1);
        QStringList cells = row(&table, 0);
        QCOMPARE(cells.size(), 11);
        // Health and Up For are said in the window's own words, never Docker's text as it came.
        QCOMPARE(cells.takeAt(6), QString());
        QCOMPARE(cells.takeAt(4), QStringLiteral("none"));
        for (const QString& cell : cells) QCOMPARE(cell, shown);
    }

    void aStacksTasksShowTheirReplicasAndNode() {
        gui::screens::ContainerTable table(nullptr);
        const internal::docker::ContainerInfo compose{
            .service = "app", .name = "velun-app-1", .image = "busybox", .state = "running"};
        table.showContainers({compose});
        QCOMPARE(row(&table, 0).size(), 9);

        auto task = compose;
        task.name = "velun_app.1";
        task.node = "node-2";
        task.replicas = "1/3";
        task.status = "Running 4 minutes ago";
        table.showContainers({task});
        const QStringList cells = row(&table, 0);
        QCOMPARE(cells.size(), 11);
        QCOMPARE(cells.mid(6), QStringList({"4 minutes", "", "", "1/3", "node-2"}));
        QCOMPARE(table.horizontalHeaderItem(10)->text(), QStringLiteral("Node"));
    }

    void troubleGivesOneClearLine_data() {
        QTest::addColumn<QString>("listCase");
        QTest::addColumn<QString>("expectedStart");
        QTest::addColumn<bool>("listed");  // whether the status workflow could list the containers
        QTest::newRow("engine stopped")
            << QString("*\" ps \"*) echo '%1' >&2; exit 1;;\n\" events \"*) echo '%1' >&2; exit 1;;\n")
                   .arg(kUnreachable)
            << "Docker engine not reachable: " << false;
        QTest::newRow("not JSON") << "*\" ps \"*) echo 'NAME   IMAGE   STATUS';;\n"
                                  << "docker ps gave output that cannot be read" << false;
        QTest::newRow("empty list") << "*\" ps \"*) ;;\n"
                                    << "Docker reports no containers for this installation." << true;
    }

    void troubleGivesOneClearLine() {
        QFETCH(QString, listCase);
        QFETCH(QString, expectedStart);
        QFETCH(bool, listed);
        FakeWorld world;
        world.install();
        world.scriptDocker(listCase.toStdString());
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        w.gui.tabs()->setCurrentWidget(w.gui.statusView());

        QTRY_VERIFY_WITH_TIMEOUT(notice(w).startsWith(expectedStart), 10000);
        QVERIFY2(!notice(w).contains('\n'), qPrintable(notice(w)));
        QCOMPARE(w.gui.statusView()->table()->rowCount(), 0);
        // The window still answers: the refresh runs the status workflow.
        QTest::mouseClick(w.gui.statusView()->refreshButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        const QStringList lines = gui_tests::logLines(w.gui);
        if (listed) {
            QCOMPARE(lines, gui_tests::statusLogLines());
        } else {
            // No success claimed for a status without its containers.
            QCOMPARE(lines.size(), 2);
            QVERIFY2(lines[1].startsWith(gui_tests::error("Containers could not be listed: ")),
                     qPrintable(lines[1]));
            QCOMPARE(gui_tests::messageBoxTexts(QStringLiteral("errorDialog")).size(), 1);
        }
        QVERIFY(notice(w).startsWith(expectedStart));
    }

    void watcherStartsAgainAfterAGrowingPause() {
        FakeWorld world;
        world.install();
        const auto starts = world.home / "starts";
        world.scriptDocker("*\" ps \"*) echo '" + std::string(kUnreachable) +
                           "' >&2; exit 1;;\n"
                           "\" events \"*) echo \"$EPOCHREALTIME\" >>'" +
                           starts.string() + "'; exit 1;;\n");
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);

        std::vector<double> times;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     times.clear();
                                     std::ifstream in(starts);
                                     for (double t; in >> t;) times.push_back(t);
                                     return times.size() >= 3;
                                 }()),
                                 15000);
        const double firstPause = times[1] - times[0];
        const double secondPause = times[2] - times[1];
        QVERIFY2(firstPause >= gui::live::LiveStatus::kFirstRetryMs / 1000.0 * 0.9,
                 qPrintable(QString::number(firstPause)));
        QVERIFY2(secondPause > firstPause * 1.5,
                 qPrintable(QString("%1 then %2").arg(firstPause).arg(secondPause)));
    }

    void watcherChildIsKilledAndReapedWithTheWindow_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("window closed") << true;
        QTest::newRow("installation gone") << false;
    }

    void watcherChildIsKilledAndReapedWithTheWindow() {
        QFETCH(bool, closeWindow);
        FakeWorld world;
        world.install();
        const auto pidFile = world.home / "watcher.pid";
        world.scriptDocker("\" events \"*) echo $$ >'" + pidFile.string() + "'; exec sleep 600;;\n");
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(pidFile) && std::filesystem::file_size(pidFile) > 0,
                                 10000);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        int pid = 0;
        std::ifstream(pidFile) >> pid;
        QVERIFY(pid > 0);
        QVERIFY(!processGone(pid));

        if (closeWindow) {
            QVERIFY(w.window.close());
        } else {
            // What the end of a removal does once the record is gone (the
            // removal itself reaches /etc/hosts, which this test leaves alone).
            w.gui.liveStatus()->follow({});
        }
        QVERIFY(processGone(pid));
        QVERIFY(!w.gui.liveStatus()->watching());
    }
};

QTEST_MAIN(LiveStatusTest)
#include "live_status_test.moc"
