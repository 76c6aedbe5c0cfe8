// The container table's row menu, reached as a person reaches it (the menu
// key, Shift+F10, a right click): each entry hands its request to the
// workflows, which run docker (a fake on PATH records the calls) under the
// lock; and the table's own words: exit statuses, one health word, the state's
// colour, and "Up For" counting on without a new listing.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "fake_world.hpp"
#include "gui/screens/container_table.hpp"
#include "gui/screens/logs_view.hpp"
#include "internal/downloader/downloader.hpp"

using gui_tests::FakeWorld;
using gui_tests::Window;

namespace {

// As docker ps lists them: a running app publishing two ports, a db stopped with 137.
const std::string kListing =
    R"J({"ID":"3f1c9e","Image":"velun/app:latest","Labels":"com.docker.compose.service=app",)J"
    R"J("Names":"velun-app-1","Ports":"0.0.0.0:8080->80/tcp, [::]:8080->80/tcp, 0.0.0.0:8443->443/tcp",)J"
    R"J("RunningFor":"5 seconds ago","State":"running","Status":"Up 5 seconds (healthy)"})J"
    "\n"
    R"J({"ID":"8a2b77","Image":"postgres:16","Labels":"com.docker.compose.service=db","Names":"velun-db-1",)J"
    R"J("Ports":"","RunningFor":"3 hours ago","State":"exited","Status":"Exited (137) 5 seconds ago"})J"
    "\n";

QMenu* openPopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QAction* entry(QMenu* menu, const QString& objectName) {
    for (QAction* action : menu->actions())
        if (action->objectName() == objectName) return action;
    return nullptr;
}

QStringList entryTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    return texts;
}

// The calls to Compose after its own arguments, joined ("restart app").
QStringList composeCalls(const FakeWorld& world) {
    QStringList calls;
    for (const auto& call : world.fakes.callsTo("docker")) {
        if (call.args.size() < 8 || call.args.front() != "compose") continue;
        QStringList words;
        for (std::size_t i = 7; i < call.args.size(); ++i) words << QString::fromStdString(call.args[i]);
        calls << words.join(' ');
    }
    return calls;
}

}  // namespace

class ContainerMenuTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { internal::downloader::initialize(); }
    // The window first, then its world: each fake world puts back the PATH it found.
    void cleanup() {
        gui_tests::closeAllDialogs();
        window_.reset();
        world_.reset();
    }

    // A world whose engine lists the two containers, and a window on its table.
    void init() {
        world_ = std::make_unique<FakeWorld>();
        world_->install();
        const auto listing = world_->home / "listing.json";
        test_support::writeFile(listing, kListing);
        world_->fakes.addRule("docker", "ps *", 0, "<" + listing.string());
        const auto services = world_->home / "services";
        test_support::writeFile(services, "app\ndb\n");
        world_->fakes.addRule("docker", "compose * config --services", 0, "<" + services.string());
        window_ = std::make_unique<Window>(gui_tests::settingsIn(world_->workDir()));
        world_->prepare(*window_);
        // The stopped db would hold a restart's readiness wait for seconds.
        window_->gui.manager().setWaitTimeout(0);
        window_->gui.tabs()->setCurrentWidget(window_->gui.statusView());
        QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), 2, 10000);
    }

    void theKeyboardOpensTheMenuOfTheRowItIsOn_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }

    void theKeyboardOpensTheMenuOfTheRowItIsOn() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        table()->setFocus();
        table()->setCurrentCell(0, 1);
        QTest::keyClick(table(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(openPopup() != nullptr);
        QMenu* menu = openPopup();
        QCOMPARE(menu->accessibleName(), QStringLiteral("Actions for app"));
        // One menu, whether or not the platform also turned the key into a menu event.
        QApplication::processEvents();
        int shown = 0;
        for (QMenu* each : table()->findChildren<QMenu*>(QStringLiteral("containerMenu")))
            shown += each->isVisible();
        QCOMPARE(shown, 1);
        QCOMPARE(entryTexts(menu),
                 QStringList({"&Restart app", "S&top app", "Show &Logs", "&Copy Container ID",
                              "Open http://10.9.8.7:8080/", "Open https://10.9.8.7:8443/"}));
        menu->close();

        // The stopped db offers a start instead of a stop.
        table()->setCurrentCell(1, 0);
        QTest::keyClick(table(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(openPopup() != nullptr);
        QVERIFY(entry(openPopup(), "startService") != nullptr);
        QVERIFY(entry(openPopup(), "stopService") == nullptr);
        openPopup()->close();
    }

    // Restart, stop and start go through the workflows: a long task, the named
    // service alone, its outcome in the log and a dialog.
    void serviceEntriesRunComposeOnThatServiceAlone_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<QString>("compose");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("restart") << 0 << "restartService"
                                 << "restart app"
                                 << "Success|The service app has been restarted.";
        QTest::newRow("stop") << 0 << "stopService"
                              << "stop app"
                              << "Success|The service app has been stopped.";
        QTest::newRow("start") << 1 << "startService"
                               << "start db"
                               << "Success|The service db has been started.";
    }

    void serviceEntriesRunComposeOnThatServiceAlone() {
        QFETCH(int, row);
        QFETCH(QString, entryName);
        QFETCH(QString, compose);
        QFETCH(QString, dialog);
        world_->fakes.clearCalls();
        QMenu* menu = table()->openMenu(row);
        QVERIFY(menu != nullptr);
        entry(menu, entryName)->trigger();
        QVERIFY(gui_tests::waitUntilSettled(window_->gui));
        QCOMPARE(composeCalls(*world_), QStringList({"config --services", compose}));
        QCOMPARE(gui_tests::messageBoxTexts("infoDialog"), QStringList{dialog});
        QCOMPARE(gui_tests::enabledButtonCount(window_->gui), 7);
    }

    void theOtherEntriesCopyTheIdShowTheLogsAndOpenAPort() {
        table()->openMenu(0);
        entry(openPopup(), "copyContainerId")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("3f1c9e"));

        world_->fakes.clearCalls();
        table()->openMenu(0);
        for (QAction* action : openPopup()->actions())
            if (action->text() == QStringLiteral("Open https://10.9.8.7:8443/")) action->trigger();
        // The launcher is started, not waited for: its call is recorded when it has run.
        QTRY_COMPARE_WITH_TIMEOUT(world_->fakes.callsTo("xdg-open").size(), std::size_t{1}, 5000);
        const auto launched = world_->fakes.callsTo("xdg-open");
        QCOMPARE(launched.front().args, std::vector<std::string>{"https://10.9.8.7:8443/"});

        table()->openMenu(1);
        entry(openPopup(), "showServiceLogs")->trigger();
        QCOMPARE(window_->gui.tabs()->currentWidget(), window_->gui.logsView());
        QCOMPARE(window_->gui.logsView()->service(), QStringLiteral("db"));
    }

    // A right click opens the menu of the row under the pointer.
    void aRightClickOpensTheMenuOfTheRowUnderIt() {
        const QRect second = table()->visualRect(table()->model()->index(1, 1));
        QContextMenuEvent click(QContextMenuEvent::Mouse, second.center(),
                                table()->viewport()->mapToGlobal(second.center()));
        QApplication::sendEvent(table()->viewport(), &click);
        QTRY_VERIFY(openPopup() != nullptr);
        QCOMPARE(openPopup()->accessibleName(), QStringLiteral("Actions for db"));
        QCOMPARE(table()->currentRow(), 1);
        openPopup()->close();
    }

    void theTableSaysHowEachContainerIsInTheWindowsOwnWords() {
        QCOMPARE(table()->item(0, 3)->text(), QStringLiteral("running"));
        QCOMPARE(table()->item(0, 4)->text(), QStringLiteral("healthy"));
        QCOMPARE(table()->item(1, 3)->text(), QStringLiteral("exited (137)"));
        QCOMPARE(table()->item(1, 4)->text(), QStringLiteral("none"));
        QCOMPARE(table()->item(1, 6)->text(), QString());
        // "Up 5 seconds" when listed: it counts on with no listing in between.
        const int listings = world_->fakes.callsTo("docker").size();
        QTRY_VERIFY_WITH_TIMEOUT(table()->item(0, 6)->text() != QStringLiteral("5 seconds"), 4000);
        QVERIFY(table()->item(0, 6)->text().endsWith(QStringLiteral(" seconds")));
        int listedSince = 0;
        const auto calls = world_->fakes.callsTo("docker");
        for (std::size_t i = static_cast<std::size_t>(listings); i < calls.size(); ++i)
            listedSince += calls[i].args.front() == "ps" ? 1 : 0;
        QCOMPARE(listedSince, 0);
    }

    // Green for running, red for a failure, the ordinary colour for a clean end.
    void theStatesColourTellsAFailureFromACleanEnd() {
        const QPalette light = QApplication::palette();
        using internal::docker::ContainerInfo;
        const struct {
            ContainerInfo container;
            bool coloured;
            bool red;
        } cases[] = {
            {{.state = "running"}, true, false},
            {{.state = "running", .health = "unhealthy"}, true, true},
            {{.state = "exited", .status = "Exited (137) 1 second ago"}, true, true},
            {{.state = "exited", .status = "exited"}, true, true},
            {{.state = "exited", .exitCode = 0}, false, false},
            {{.state = "created"}, false, false},
        };
        for (const auto& c : cases) {
            const QColor colour = gui::screens::stateColour(c.container, light);
            QCOMPARE(colour.isValid(), c.coloured);
            if (c.coloured) QCOMPARE(colour.red() > colour.green(), c.red);
        }
    }

private:
    gui::screens::ContainerTable* table() const { return window_->gui.statusView()->table(); }

    std::unique_ptr<FakeWorld> world_;
    std::unique_ptr<Window> window_;
};

QTEST_MAIN(ContainerMenuTest)
#include "container_menu_test.moc"
