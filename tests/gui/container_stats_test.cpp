// The container table's CPU and Memory columns: filled from `docker stats`
// and refreshed while the table is seen, with no call at all while it is out
// of sight (another tab, a minimised window); a sample that hangs is ended at
// its cap and with the window, leaving no child; a late sample is dropped.
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_world.hpp"
#include "gui/live/live_stats.hpp"
#include "gui/live/live_status.hpp"
#include "gui/screens/container_table.hpp"
#include "internal/downloader/downloader.hpp"

using gui_tests::FakeWorld;
using gui_tests::Window;
using namespace std::chrono_literals;

namespace {

const std::string kListing =
    R"J({"ID":"3f1c","Image":"velun/app:latest","Labels":"com.docker.compose.service=app","Names":"velun-app-1",)J"
    R"J("Ports":"","State":"running","Status":"Up 2 minutes"})J"
    "\n"
    R"J({"ID":"8a2b","Image":"postgres:16","Labels":"com.docker.compose.service=db","Names":"velun-db-1",)J"
    R"J("Ports":"","State":"exited","Status":"Exited (0) 5 seconds ago"})J"
    "\n";

// The engine's figures of the running app container, and of one the listing does not hold.
std::string statsLines(const std::string& cpu) {
    return R"J({"CPUPerc":")J" + cpu +
           R"J(","ID":"3f1c0d9e","MemPerc":"0.62%","MemUsage":"12.3MiB / 1.9GiB","Name":"velun-app-1"})J"
           "\n"
           R"J({"CPUPerc":"50.00%","ID":"77aa","MemUsage":"1GiB / 1.9GiB","Name":"someone-elses-1"})J"
           "\n";
}

constexpr int kCpu = 7, kMemory = 8;

QString cellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = row < table->rowCount() ? table->item(row, column) : nullptr;
    return item != nullptr ? item->text() : QString();
}

int statsCalls(const FakeWorld& world) {
    int count = 0;
    for (const auto& call : world.dockerCalls()) count += call.starts_with("stats ") ? 1 : 0;
    return count;
}

bool processGone(int pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

std::vector<int> pidsIn(const std::filesystem::path& file) {
    std::vector<int> pids;
    std::ifstream in(file);
    for (int pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
}

// A world with the two containers listed and the app's figures answered.
struct StatsWorld {
    StatsWorld() {
        world.install();
        test_support::writeFile(listing, kListing);
        world.fakes.addRule("docker", "ps *", 0, "<" + listing.string());
        world.answerStats(statsLines("1.50%"));
    }
    FakeWorld world;
    std::filesystem::path listing = world.home / "listing.json";
};

}  // namespace

class ContainerStatsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { internal::downloader::initialize(); }
    void cleanup() { gui_tests::closeAllDialogs(); }

    void figuresAppearInTheirColumnsAndAreRefreshedWhileSeen() {
        StatsWorld s;
        Window w(gui_tests::settingsIn(s.world.workDir()));
        s.world.prepare(w);
        w.gui.liveStatus()->stats()->setInterval(200);
        w.gui.tabs()->setCurrentWidget(w.gui.statusView());
        const QTableWidget* table = w.gui.statusView()->table();

        QTRY_COMPARE_WITH_TIMEOUT(cellText(table, 0, kCpu), QStringLiteral("1.50%"), 10000);
        QCOMPARE(table->horizontalHeaderItem(kCpu)->text(), QStringLiteral("CPU"));
        QCOMPARE(table->horizontalHeaderItem(kMemory)->text(), QStringLiteral("Memory"));
        QCOMPARE(cellText(table, 0, kMemory), QStringLiteral("12.3MiB / 1.9GiB"));
        QCOMPARE(table->item(0, kMemory)->data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("app, running"));
        // The stopped container has no figures, and the other one's are not shown.
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(cellText(table, 1, kCpu), QString());
        QCOMPARE(cellText(table, 1, kMemory), QString());

        // Sampled again, and the new figure replaces the old in the same cell.
        const QTableWidgetItem* cpuCell = table->item(0, kCpu);
        s.world.answerStats(statsLines("3.25%"));
        QTRY_COMPARE_WITH_TIMEOUT(cellText(table, 0, kCpu), QStringLiteral("3.25%"), 5000);
        QCOMPARE(table->item(0, kCpu), cpuCell);
        QVERIFY(statsCalls(s.world) >= 2);

        // The listing read again keeps the figures with their container.
        w.gui.liveStatus()->refresh();
        QTest::qWait(300);
        QCOMPARE(cellText(table, 0, kCpu), QStringLiteral("3.25%"));
    }

    void nothingIsSampledWhileTheTableIsOutOfSight() {
        StatsWorld s;
        Window w(gui_tests::settingsIn(s.world.workDir()));
        s.world.prepare(w);
        auto* stats = w.gui.liveStatus()->stats();
        stats->setInterval(100);
        // The Control Panel is in front: the table is out of sight.
        QCOMPARE(w.gui.tabs()->currentIndex(), 0);
        QTest::qWait(1000);
        QCOMPARE(statsCalls(s.world), 0);
        QVERIFY(!stats->sampling());

        w.gui.tabs()->setCurrentWidget(w.gui.statusView());
        QTRY_VERIFY_WITH_TIMEOUT(statsCalls(s.world) >= 2, 10000);

        // Another tab: the sample under way ends, and none follows.
        w.gui.tabs()->setCurrentIndex(0);
        QTRY_VERIFY_WITH_TIMEOUT(!stats->sampling(), 5000);
        int calls = statsCalls(s.world);
        QTest::qWait(600);
        QCOMPARE(statsCalls(s.world), calls);

        // Back on the table, then the window minimised.
        w.gui.tabs()->setCurrentWidget(w.gui.statusView());
        QTRY_VERIFY_WITH_TIMEOUT(statsCalls(s.world) > calls, 5000);
        w.window.showMinimized();
        QVERIFY(!w.gui.statusView()->table()->seen());
        QTRY_VERIFY_WITH_TIMEOUT(!stats->sampling(), 5000);
        calls = statsCalls(s.world);
        QTest::qWait(600);
        QCOMPARE(statsCalls(s.world), calls);
        w.window.showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(statsCalls(s.world) > calls, 5000);
    }

    void aHungSampleIsEndedAtItsCapAndWithTheWindow() {
        FakeWorld world;
        world.install();
        const auto listing = world.home / "listing.json";
        const auto pids = world.home / "stats.pids";
        test_support::writeFile(listing, kListing);
        // A docker stats that never answers, and shrugs off SIGTERM.
        world.scriptDocker("*\" ps \"*) cat '" + listing.string() +
                           "';;\n"
                           "\" stats \"*) trap '' TERM; echo $$ >>'" +
                           pids.string() + "'; while :; do sleep 0.05; done;;\n");
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        auto* stats = w.gui.liveStatus()->stats();
        stats->setCap({.bytes = internal::docker::kStatsOutputLimit, .time = 500ms, .grace = 200ms});
        stats->setInterval(100);
        w.gui.tabs()->setCurrentWidget(w.gui.statusView());

        QTRY_VERIFY_WITH_TIMEOUT(!pidsIn(pids).empty(), 10000);
        const int first = pidsIn(pids).front();
        // Killed at the cap while the table stays in sight, and the next sample begins.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(first), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(pidsIn(pids).size() >= 2, 3000);
        const int second = pidsIn(pids).back();
        QVERIFY(!processGone(second));
        // The window stayed responsive meanwhile: the table has its rows.
        QCOMPARE(w.gui.statusView()->table()->rowCount(), 2);

        const auto before = std::chrono::steady_clock::now();
        QVERIFY(w.window.close());
        QVERIFY(std::chrono::steady_clock::now() - before < 2s);
        QVERIFY(processGone(second));
        QVERIFY(!stats->sampling());
    }

    void aSampleThatEndsAfterTheTableWasHiddenIsDropped() {
        StatsWorld s;
        std::atomic<bool> release = false;
        std::atomic<bool> begun = false;
        Window w(gui_tests::settingsIn(s.world.workDir()));
        s.world.prepare(w);
        auto* stats = w.gui.liveStatus()->stats();
        const QTableWidget* table = w.gui.statusView()->table();
        w.gui.tabs()->setCurrentWidget(w.gui.statusView());
        QTRY_COMPARE_WITH_TIMEOUT(cellText(table, 0, kCpu), QStringLiteral("1.50%"), 10000);

        // A sample held until the test lets it go, which then answers as if nothing had stopped it.
        stats->setSampler([&](const std::string&, const internal::process::OutputCap&, std::stop_token) {
            begun = true;
            while (!release) std::this_thread::sleep_for(5ms);
            return internal::docker::parseContainerStats(statsLines("99.00%"));
        });
        stats->setInterval(50);
        QTRY_VERIFY_WITH_TIMEOUT(begun.load(), 5000);
        QSignalSpy sampled(stats, &gui::live::LiveStats::sampled);
        w.gui.tabs()->setCurrentIndex(0);
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(!stats->sampling(), 5000);
        QTest::qWait(200);
        QCOMPARE(sampled.count(), 0);
        QCOMPARE(cellText(table, 0, kCpu), QStringLiteral("1.50%"));
    }
};

QTEST_MAIN(ContainerStatsTest)
#include "container_stats_test.moc"
