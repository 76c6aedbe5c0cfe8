// The "Logs" tab: docker's lines reach the list in order and made harmless,
// following pauses while scrolled up and resumes at the bottom, the filter,
// "Save As..." and the log child ended when the tab is left or the view goes;
// in the window, a double click on a container's row opens its log.
#include "gui/screens/logs_view.hpp"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fake_world.hpp"
#include "gui/screens/container_table.hpp"
#include "internal/docker/logs.hpp"
#include "internal/downloader/downloader.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

using gui::screens::LogsView;
using gui_tests::FakeWorld;
using gui_tests::Window;

namespace {

// A view over an installation directory whose docker is the fake one.
std::unique_ptr<LogsView> viewOver(const std::string& installDir) {
    auto view = std::make_unique<LogsView>(
        [installDir](const internal::docker::LogOptions& options) {
            return internal::docker::buildLogCommands(installDir, "", options);
        },
        nullptr);
    view->resize(700, 400);
    return view;
}

// What docker is asked when the view opens on every service.
const std::string kFollowAll = "compose * logs --no-color --follow --tail 1000";

// Gone, or a zombie that only its parent (init here) has yet to collect.
bool isGone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    if (!(stat >> pidField >> name >> state)) return true;
    return state == "Z";
}

bool allGone(const std::vector<int>& pids) {
    for (const int pid : pids)
        if (!isGone(pid)) return false;
    return true;
}

// Two containers as docker ps lists them: one object a line, the service in the labels.
const std::string kListing =
    R"J({"ID":"3f1c","Image":"velun/app:latest","Labels":"com.docker.compose.project=velun,)J"
    R"J(com.docker.compose.service=app","Names":"velun-app-1","Ports":"","RunningFor":"2 minutes ago",)J"
    R"J("State":"running","Status":"Up 2 minutes"})J"
    "\n"
    R"J({"ID":"8a2b","Image":"postgres:16","Labels":"com.docker.compose.project=velun,)J"
    R"J(com.docker.compose.service=db","Names":"velun-db-1","Ports":"","RunningFor":"3 hours ago",)J"
    R"J("State":"exited","Status":"Exited (137) 5 seconds ago"})J"
    "\n";

QString row(const LogsView& view, int index) {
    return view.lines()->data(view.lines()->index(index), Qt::DisplayRole).toString();
}

}  // namespace

class LogsViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { internal::downloader::initialize(); }

    void linesArriveInOrderHarmlessAndFiltered() {
        test_support::FakePrograms fakes;
        test_support::TempDir dir;
        fakes.addRule("docker", "compose * logs --no-color --follow --tail 1000 web", 0,
                      "\x1b[31mweb-1  | red\x1b[0m \x1b]0;title\x07"
                      "bell\x07 \xff");
        fakes.addNumberedLinesRule("docker", kFollowAll, 5000);
        auto view = viewOver(dir.str());
        view->show();
        QTRY_COMPARE_WITH_TIMEOUT(view->lines()->rowCount(), 5000, 20000);
        for (int i = 0; i < 5000; ++i) QCOMPARE(row(*view, i), QStringLiteral("line %1").arg(i + 1));
        QTRY_COMPARE(view->statusLabel()->text(), QStringLiteral("The log ended."));

        // "line 12", "line 120" to "line 129", "line 1200" to "line 1299".
        view->filterBox()->setText(QStringLiteral("LINE 12"));
        QCOMPARE(view->lines()->rowCount(), 111);
        QCOMPARE(row(*view, 0), QStringLiteral("line 12"));
        QCOMPARE(row(*view, 110), QStringLiteral("line 1299"));
        // Qt's clear button, named for a screen reader, empties the filter.
        auto* clear = view->filterBox()->findChild<QToolButton*>();
        QVERIFY(clear != nullptr);
        QCOMPARE(QAccessible::queryAccessibleInterface(clear)->text(QAccessible::Name),
                 QStringLiteral("Clear filter"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(view->filterBox()->text(), QString());
        QCOMPARE(view->lines()->rowCount(), 5000);

        view->showService(QStringLiteral("web"));
        QCOMPARE(view->serviceBox()->currentText(), QStringLiteral("web"));
        QCOMPARE(view->serviceBox()->itemText(0), QStringLiteral("All services"));
        QTRY_COMPARE(view->lines()->rowCount(), 1);
        QCOMPARE(row(*view, 0), QStringLiteral("web-1  | red bell\\x07 \\xff"));
    }

    // Timestamps, Since and Tail ask docker for what `velun logs` would;
    // a value docker would refuse is marked and said beside the fields, and
    // nothing is asked until it is mended.
    void theOptionsAskDockerForWhatVelunLogsWould() {
        test_support::FakePrograms fakes;
        test_support::TempDir dir;
        fakes.addNumberedLinesRule("docker", kFollowAll, 3);
        fakes.addNumberedLinesRule("docker", "compose * logs --no-color --follow --tail 1000 --timestamps",
                                   4);
        fakes.addNumberedLinesRule(
            "docker", "compose * logs --no-color --follow --since 10m --tail all --timestamps", 5);
        auto view = viewOver(dir.str());
        view->show();
        QTRY_COMPARE(view->lines()->rowCount(), 3);
        for (QWidget* control :
             std::initializer_list<QWidget*>{view->timestampsBox(), view->sinceBox(), view->tailBox()})
            QVERIFY(!control->accessibleName().isEmpty());

        QTest::mouseClick(view->timestampsBox(), Qt::LeftButton);
        QTRY_COMPARE(view->lines()->rowCount(), 4);

        auto logCalls = [&fakes] {
            int calls = 0;
            for (const auto& call : fakes.callsTo("docker"))
                calls += call.args.size() > 7 && call.args[7] == "logs";
            return calls;
        };
        const int before = logCalls();
        view->sinceBox()->setFocus();
        QTest::keyClicks(view->sinceBox(), QStringLiteral("yesterday"));
        QTest::keyClick(view->sinceBox(), Qt::Key_Return);
        QVERIFY(view->optionsProblem()->isVisibleTo(view.get()));
        QVERIFY(
            view->optionsProblem()->text().startsWith(QStringLiteral("Since: 'yesterday' is not a time")));
        QVERIFY(view->sinceBox()->palette().color(QPalette::Text) !=
                view->tailBox()->palette().color(QPalette::Text));
        QCOMPARE(logCalls(), before);

        view->sinceBox()->setText(QStringLiteral("10m"));
        view->tailBox()->setText(QStringLiteral("many"));
        QTest::keyClick(view->tailBox(), Qt::Key_Return);
        QVERIFY(view->optionsProblem()->text().startsWith(QStringLiteral("Tail: 'many' is not a number")));
        QCOMPARE(logCalls(), before);

        view->tailBox()->setText(QStringLiteral("all"));
        QTest::keyClick(view->tailBox(), Qt::Key_Return);
        QVERIFY(!view->optionsProblem()->isVisibleTo(view.get()));
        QTRY_COMPARE(view->lines()->rowCount(), 5);
        // Return again changes nothing: nothing is read anew.
        QTest::keyClick(view->tailBox(), Qt::Key_Return);
        QTest::qWait(100);
        QCOMPARE(logCalls(), before + 1);
    }

    void followingPausesWhileScrolledUpAndResumesAtTheBottom() {
        test_support::FakePrograms fakes;
        test_support::TempDir dir;
        fakes.addEndlessLinesRule("docker", kFollowAll);
        auto view = viewOver(dir.str());
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QScrollBar* bar = view->list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 100);
        QVERIFY(view->following());
        QTRY_COMPARE(bar->value(), bar->maximum());

        bar->setValue(10);  // the operator scrolls up
        QVERIFY(!view->following());
        QVERIFY(!view->followBox()->isChecked());
        const int seen = view->lines()->rowCount();
        QTRY_VERIFY(view->lines()->rowCount() > seen);
        QCOMPARE(bar->value(), 10);  // new lines do not pull the view down

        bar->setValue(bar->maximum());  // back at the bottom
        QVERIFY(view->following());
        const int rows = view->lines()->rowCount();
        QTRY_VERIFY(view->lines()->rowCount() > rows);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // The rows a list shows while the oldest lines go, with and without a
    // filter; the tester checks every row change is announced as it happens.
    void theModelKeepsTheNewestLinesWithAndWithoutAFilter() {
        gui::screens::LogLinesModel model(nullptr, 5);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto lines = [](int from, int to) {
            std::vector<std::string> made;
            for (int i = from; i <= to; ++i)
                made.push_back((i % 2 == 0 ? "even " : "odd ") + std::to_string(i));
            return made;
        };
        auto rows = [&model] {
            QStringList shown = model.shownLines();
            return shown.join(QLatin1Char(','));
        };
        model.append(lines(1, 3));
        QCOMPARE(rows(), QStringLiteral("odd 1,even 2,odd 3"));
        model.append(lines(4, 7));
        QCOMPARE(rows(), QStringLiteral("odd 3,even 4,odd 5,even 6,odd 7"));
        QCOMPARE(model.buffer().dropped(), std::uint64_t{2});

        model.setFilter(QStringLiteral("EVEN"));
        QCOMPARE(rows(), QStringLiteral("even 4,even 6"));
        model.append(lines(8, 9));  // 3 and 4 go; 8 is shown
        QCOMPARE(rows(), QStringLiteral("even 6,even 8"));
        model.append(lines(10, 30));  // more than the list holds at once
        QCOMPARE(rows(), QStringLiteral("even 26,even 28,even 30"));
        model.append(lines(31, 31), 100);  // lost on the way: everything older goes too
        QCOMPARE(rows(), QString());
        model.setFilter(QString());
        QCOMPARE(rows(), QStringLiteral("odd 31"));
        QCOMPARE(model.buffer().dropped(), std::uint64_t{130});
    }

    void saveWritesWhatIsShownWholeAndInOrder() {
        test_support::FakePrograms fakes;
        test_support::TempDir dir;
        fakes.addNumberedLinesRule("docker", kFollowAll, 30);
        auto view = viewOver(dir.str());
        view->show();
        QTRY_COMPARE(view->lines()->rowCount(), 30);

        const QString path = QString::fromStdString((dir / "saved.log").string());
        QVERIFY(view->saveTo(path).has_value());
        std::string expected;
        for (int i = 1; i <= 30; ++i) expected += "line " + std::to_string(i) + "\n";
        QCOMPARE(QString::fromStdString(test_support::readFile(dir / "saved.log")),
                 QString::fromStdString(expected));

        view->filterBox()->setText(QStringLiteral("line 3"));
        QVERIFY(view->saveTo(path).has_value());
        QCOMPARE(QString::fromStdString(test_support::readFile(dir / "saved.log")),
                 QStringLiteral("line 3\nline 30\n"));
        // A place that cannot be written fails, and says where.
        const auto refused = view->saveTo(QString::fromStdString((dir / "missing" / "x.log").string()));
        QVERIFY(!refused.has_value());
        QVERIFY(QString::fromStdString(refused.error().message()).contains(QStringLiteral("missing")));
    }

    void theChildEndsWhenTheTabIsLeftOrTheViewGoes() {
        test_support::FakePrograms fakes;
        test_support::TempDir dir;
        fakes.addEndlessLinesRule("docker", kFollowAll);
        auto view = viewOver(dir.str());
        view->show();
        const auto first = fakes.endlessPids();
        QCOMPARE(first.size(), std::size_t{2});
        QTRY_VERIFY(view->lines()->rowCount() > 0);
        view->hide();
        QVERIFY(!view->reading());
        QTRY_VERIFY_WITH_TIMEOUT(allGone(first), 2000);  // signalled and dying, maybe not dead yet

        view->show();
        QTRY_VERIFY(view->reading());
        std::vector<int> second;
        QTRY_VERIFY((second = fakes.endlessPids(), second.size() == 2 && second != first));
        view.reset();
        QTRY_VERIFY_WITH_TIMEOUT(allGone(second), 2000);
    }

    void aDoubleClickOnAContainerOpensItsLogAndClosingTheWindowEndsIt() {
        FakeWorld world;
        world.install();
        const auto listing = world.home / "listing.json";
        test_support::writeFile(listing, kListing);
        world.fakes.addRule("docker", "ps *", 0, "<" + listing.string());
        world.fakes.addHoldingRule("docker", "events *");
        world.fakes.addEndlessLinesRule("docker", "compose * logs --no-color --follow --tail 1000 db");
        auto w = std::make_unique<Window>(gui_tests::settingsIn(world.workDir()));
        world.prepare(*w);
        auto* table = w->gui.statusView()->table();
        w->gui.tabs()->setCurrentWidget(w->gui.statusView());
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, 20000);
        w->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w->window));

        const QRect cell = table->visualRect(table->model()->index(1, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        LogsView* logs = w->gui.logsView();
        QCOMPARE(w->gui.tabs()->currentWidget(), logs);
        QCOMPARE(logs->service(), QStringLiteral("db"));
        QCOMPARE(logs->serviceBox()->count(), 3);  // All services, app, db
        const auto pids = world.fakes.endlessPids();
        QCOMPARE(pids.size(), std::size_t{2});
        QTRY_VERIFY(logs->lines()->rowCount() > 0);

        w->window.close();
        QTRY_VERIFY_WITH_TIMEOUT(allGone(pids), 2000);
        w.reset();
    }
};

QTEST_MAIN(LogsViewTest)
#include "logs_view_test.moc"
