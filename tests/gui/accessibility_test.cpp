// The window as assistive technology and the keyboard meet it: every control
// named, the keyboard order, the table's rows, the dialogs from the keyboard,
// readable state colours, columns that fit, and the notification of a long task
// that ended while the operator looked elsewhere.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <optional>

#include "gui/screens/busy_dialog.hpp"
#include "gui/screens/container_table.hpp"
#include "gui/screens/desktop_notification.hpp"
#include "gui/screens/elided_label.hpp"
#include "gui/screens/task_output_view.hpp"
#include "support/temp_dir.hpp"
#include "window_fixture.hpp"
#include "workflows/workflow.hpp"

using gui_tests::darkPalette;
using gui_tests::Window;
using internal::docker::ContainerInfo;
using test_support::TempDir;

namespace {

QString accessibleText(QObject* object, QAccessible::Text kind) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->text(kind) : QString();
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& colour) {
    auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

ContainerInfo container(std::string service, std::string state, std::string health = {}) {
    ContainerInfo info;
    info.name = "velun-" + service + "-1";
    info.service = std::move(service);
    info.image = "velun/" + info.service + ":latest";
    info.state = std::move(state);
    info.health = std::move(health);
    info.status = info.state == "running" ? "Up 2 minutes" : "Exited (1) 1 minute ago";
    return info;
}

struct Notification {
    QString summary;
    QString body;
    bool failed = false;
};

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { gui_tests::closeAllDialogs(); }

    // Found by their names, as a screen reader or the accessibility road finds them.
    void everyControlHasItsName_data() {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("described");
        QTest::newRow("working directory") << "workDirEntry"
                                           << "Working Directory" << true;
        QTest::newRow("browse") << "browseButton"
                                << "Browse" << true;
        QTest::newRow("base domain") << "baseUrlEntry"
                                     << "Base URL" << true;
        QTest::newRow("IP address") << "ipAddressEntry"
                                    << "IP Address" << true;
        // On Linux a choice is named by what it shows and announced by its label.
        QTest::newRow("run on") << "runOnChoice"
                                << "this machine (Compose)" << true;
        QTest::newRow("verbose") << "verboseCheck"
                                 << "Verbose Output" << true;
        QTest::newRow("wait for ready") << "waitTimeoutSpin"
                                        << "Wait for Ready" << true;
        QTest::newRow("install") << "installButton"
                                 << "Install VELUN" << true;
        QTest::newRow("start") << "startButton"
                               << "Start VELUN" << true;
        QTest::newRow("open") << "openBrowserButton"
                              << "Open VELUN" << true;
        QTest::newRow("update") << "updateButton"
                                << "Update VELUN" << true;
        QTest::newRow("stop") << "stopButton"
                              << "Stop VELUN" << true;
        QTest::newRow("remove") << "removeButton"
                                << "Remove VELUN" << true;
        QTest::newRow("back up") << "backupButton"
                                 << "Back Up..." << true;
        QTest::newRow("restore") << "restoreButton"
                                 << "Restore..." << true;
        QTest::newRow("log") << "logArea"
                             << "Operation log" << true;
        QTest::newRow("status line") << "statusLabel"
                                     << "Status: Not Installed" << true;
        QTest::newRow("summary") << "statusArea"
                                 << "Installation summary" << true;
        QTest::newRow("table") << "containerTable"
                               << "Containers" << true;
        QTest::newRow("refresh") << "statusButton"
                                 << "Refresh Status" << true;
        QTest::newRow("task output") << "taskOutputArea"
                                     << "Task output" << true;
        QTest::newRow("history") << "historyTable"
                                 << "History" << true;
        QTest::newRow("refresh history") << "historyButton"
                                         << "Refresh History" << true;
    }

    void everyControlHasItsName() {
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        QFETCH(bool, described);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        auto* widget = w.window.findChild<QWidget*>(objectName);
        QVERIFY2(widget != nullptr, qPrintable(objectName));
        QCOMPARE(accessibleText(widget, QAccessible::Name), name);
        if (described) QVERIFY(!accessibleText(widget, QAccessible::Description).isEmpty());
    }

    // Each field of the settings form is labelled by its row's label, which a
    // screen reader says before the field's own name.
    void settingsAreLabelledByTheirRows_data() {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("label");
        QTest::newRow("working directory") << "workDirEntry"
                                           << "Working Directory:";
        QTest::newRow("base domain") << "baseUrlEntry"
                                     << "Base URL:";
        QTest::newRow("IP address") << "ipAddressEntry"
                                    << "IP Address:";
        QTest::newRow("run on") << "runOnChoice"
                                << "Run on:";
        QTest::newRow("options") << "verboseCheck"
                                 << "Options:";
        QTest::newRow("wait for ready") << "waitTimeoutSpin"
                                        << "Wait for Ready:";
    }

    void settingsAreLabelledByTheirRows() {
        QFETCH(QString, objectName);
        QFETCH(QString, label);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        QAccessibleInterface* field =
            QAccessible::queryAccessibleInterface(w.window.findChild<QWidget*>(objectName));
        QVERIFY(field != nullptr);
        QStringList labels;
        for (const auto& [other, relation] : field->relations(QAccessible::Label)) {
            labels << other->text(QAccessible::Name);
        }
        QCOMPARE(labels, QStringList{label});
    }

    // Nothing a person can reach with the keyboard is left nameless.
    void noFocusableControlIsNameless() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        for (QWidget* widget : w.window.findChildren<QWidget*>()) {
            // The tab widget hands its focus to its bar, whose tabs are named.
            if (!(widget->focusPolicy() & Qt::TabFocus) || qobject_cast<QTabWidget*>(widget) != nullptr)
                continue;
            if (qobject_cast<QScrollBar*>(widget) != nullptr) continue;
            QVERIFY2(
                !accessibleText(widget, QAccessible::Name).isEmpty(),
                qPrintable(widget->metaObject()->className() + QStringLiteral(" ") + widget->objectName()));
        }
    }

    void tabFollowsTheReadingOrder() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        auto* controlPanel = static_cast<QTabWidget*>(w.window.centralWidget())->widget(0);
        QWidget* start = w.window.findChild<QWidget*>(QStringLiteral("workDirEntry"));
        QStringList order;
        QWidget* widget = start;
        do {
            // A spin box's entry hands its focus to the box: one stop, under the box's name.
            const bool proxy = widget->focusProxy() != nullptr;
            if ((widget->focusPolicy() & Qt::TabFocus) && controlPanel->isAncestorOf(widget) && !proxy) {
                order << widget->objectName();
            }
            widget = widget->nextInFocusChain();
        } while (widget != start);
        const QStringList expected{
            "workDirEntry", "browseButton",      "baseUrlEntry",      "ipAddressEntry",  "runOnChoice",
            "verboseCheck", "updateCheckCheck",  "snapshotCheck",     "waitTimeoutSpin", "installButton",
            "startButton",  "openBrowserButton", "updateButton",      "stopButton",      "removeButton",
            "backupButton", "restoreButton",     "diagnosticsButton", "rollbackButton",  "logArea"};
        QCOMPARE(order, expected);
    }

    // Arrows walk the cells, Tab leaves the table for "Refresh Status".
    void tableIsWalkedWithArrowsAndLeftWithTab() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        QApplication::setActiveWindow(&w.window);
        auto* tabs = static_cast<QTabWidget*>(w.window.centralWidget());
        tabs->setCurrentIndex(1);
        auto* table = w.gui.statusView()->table();
        table->showContainers({container("app", "running", "healthy"), container("db", "exited")});
        w.gui.statusView()->setRefreshEnabled(true);  // as it is once something is installed
        table->setFocus();
        table->setCurrentCell(0, 0);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentRow(), 1);
        QTest::keyClick(table, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.gui.statusView()->refreshButton());
    }

    // Whichever cell a reader is on, the row says which service and how it is.
    void aRowAnnouncesItsServiceAndState_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("service cell") << 0 << 0 << "app"
                                      << "app, running, healthy";
        QTest::newRow("image cell") << 0 << 2 << "velun/app:latest"
                                    << "app, running, healthy";
        QTest::newRow("no health check") << 1 << 3 << "exited (1)"
                                         << "db, exited (1)";
        QTest::newRow("memory cell") << 0 << 8 << "12.3MiB / 1.9GiB"
                                     << "app, running, healthy";
    }

    void aRowAnnouncesItsServiceAndState() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, name);
        QFETCH(QString, description);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        auto* table = w.gui.statusView()->table();
        table->showContainers({container("app", "running", "healthy"), container("db", "exited")});
        table->showStats({{.name = "velun-app-1", .cpu = "1.50%", .memory = "12.3MiB / 1.9GiB"}});
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(table);
        QVERIFY(accessible != nullptr && accessible->tableInterface() != nullptr);
        QAccessibleInterface* cell = accessible->tableInterface()->cellAt(row, column);
        QVERIFY(cell != nullptr);
        QCOMPARE(cell->text(QAccessible::Name), name);
        QCOMPARE(cell->text(QAccessible::Description), description);
    }

    // Replicas and Node are a Swarm stack's: a Compose list has no such
    // columns for a reader to walk through, empty, and gets none back after a stack's.
    void tableOffersOnlyTheColumnsOnScreen() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        auto* table = w.gui.statusView()->table();
        ContainerInfo task = container("app", "running");
        task.replicas = "1/3";
        task.node = "node-2";
        QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(table)->tableInterface();
        QVERIFY(cells != nullptr);
        table->showContainers({container("app", "running")});
        QCOMPARE(cells->columnCount(), 9);
        QCOMPARE(table->horizontalHeaderItem(6)->text(), QStringLiteral("Up For"));
        QCOMPARE(table->horizontalHeaderItem(8)->text(), QStringLiteral("Memory"));
        table->showContainers({task});
        QCOMPARE(cells->columnCount(), 11);
        QCOMPARE(table->horizontalHeaderItem(10)->text(), QStringLiteral("Node"));
        QCOMPARE(table->item(0, 10)->text(), QStringLiteral("node-2"));
        table->showContainers({container("app", "running")});
        QCOMPARE(cells->columnCount(), 9);
    }

    // The state's word is there beside its colour, and the colour is readable
    // (WCAG AA, 4.5:1) on the rows of a light and of a dark theme.
    void stateColoursAreReadable_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("health");
        for (const bool dark : {false, true}) {
            const char* theme = dark ? "dark" : "light";
            QTest::addRow("%s, running", theme) << dark << "running"
                                                << "";
            QTest::addRow("%s, exited", theme) << dark << "exited"
                                               << "";
            QTest::addRow("%s, dead", theme) << dark << "dead"
                                             << "";
            QTest::addRow("%s, unhealthy", theme) << dark << "running"
                                                  << "unhealthy";
        }
    }

    void stateColoursAreReadable() {
        QFETCH(bool, dark);
        QFETCH(QString, state);
        QFETCH(QString, health);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        auto* table = w.gui.statusView()->table();
        if (dark) table->setPalette(darkPalette());
        table->showContainers({container("app", state.toStdString(), health.toStdString())});
        QTableWidgetItem* cell = table->item(0, 3);
        QVERIFY(cell->text().startsWith(state));
        const QColor colour = cell->foreground().color();
        for (const auto role : {QPalette::Base, QPalette::AlternateBase}) {
            const double ratio = contrast(colour, table->palette().color(role));
            QVERIFY2(ratio >= 4.5,
                     qPrintable(QStringLiteral("contrast %1 on %2").arg(ratio).arg(colour.name())));
        }
    }

    // A table filled while light is coloured again when the theme turns dark.
    void stateColoursFollowAPaletteChange() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        auto* table = w.gui.statusView()->table();
        table->showContainers({container("db", "exited")});
        table->setPalette(darkPalette());
        const QColor colour = table->item(0, 3)->foreground().color();
        QVERIFY(contrast(colour, darkPalette().color(QPalette::Base)) >= 4.5);
    }

    // At the window's first size nothing runs out of sight: long values are cut
    // with their whole text in the tooltip.
    void columnsFitTheFirstWindowSize() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        QCOMPARE(w.window.size(), QSize(900, 600));
        static_cast<QTabWidget*>(w.window.centralWidget())->setCurrentIndex(1);
        ContainerInfo wide = container("application-server", "running", "starting");
        wide.name = "velun-application-server-with-a-long-name-1";
        wide.image = "registry.example.org:5000/velun/application-server:2026.12.16-build.4711";
        wide.ports = "0.0.0.0:8080->80/tcp, :::8080->80/tcp, 0.0.0.0:8443->443/tcp, :::8443->443/tcp";
        auto* table = w.gui.statusView()->table();
        table->showContainers({wide, container("db", "exited")});
        // Figures as wide as Docker writes them for a busy container.
        table->showStats({{.name = wide.name, .cpu = "1234.56%", .memory = "1023.9MiB / 15.54GiB"}});
        QApplication::processEvents();
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
        int used = 0;
        for (int column = 0; column < table->columnCount(); ++column) {
            if (table->isColumnHidden(column)) continue;
            QVERIFY2(table->columnWidth(column) > 20, qPrintable(QString::number(column)));
            used += table->columnWidth(column);
        }
        QVERIFY(used <= table->viewport()->width());
        QCOMPARE(table->item(0, 5)->toolTip(), QString::fromStdString(wide.ports));
        QCOMPARE(table->item(0, 2)->toolTip(), QString::fromStdString(wide.image));
    }

    // The long columns share the room by need: a short container name leaves
    // what it does not use to the ports that are cut short without it.
    void longColumnsShareTheRoomByNeed() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        static_cast<QTabWidget*>(w.window.centralWidget())->setCurrentIndex(1);
        ContainerInfo app = container("app", "running", "healthy");
        app.ports = "0.0.0.0:8080->80/tcp, :::8080->80/tcp, 0.0.0.0:8443->443/tcp, :::8443->443/tcp";
        auto* table = w.gui.statusView()->table();
        table->showContainers({app, container("db", "exited")});
        QApplication::processEvents();
        const int container = 1, image = 2, ports = 5;
        // What a column's values need to be seen whole.
        const auto need = [table](int column) {
            return static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(column);
        };
        QVERIFY(table->columnWidth(ports) > table->columnWidth(container));
        for (const int column : {container, image}) {
            QVERIFY2(table->columnWidth(column) >= need(column), qPrintable(QString::number(column)));
            QVERIFY2(table->columnWidth(column) < need(column) + 20, qPrintable(QString::number(column)));
        }
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
        // A wider window shows the whole list, and every long column gets a part of what is left.
        w.window.resize(1600, 600);
        QApplication::processEvents();
        QVERIFY(table->columnWidth(ports) >= need(ports));
        QVERIFY(table->columnWidth(container) > need(container) + 20);
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    }

    // Enter answers "Yes" (or "No" where that is the default), Escape "No";
    // the message boxes close with Enter.
    void dialogsAnswerFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("defaultNo");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Enter is yes") << int(Qt::Key_Return) << false << true;
        QTest::newRow("Escape is no") << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Enter is no where No is the default") << int(Qt::Key_Return) << true << false;
        QTest::newRow("Escape is no where No is the default") << int(Qt::Key_Escape) << true << false;
    }

    void dialogsAnswerFromTheKeyboard() {
        QFETCH(int, key);
        QFETCH(bool, defaultNo);
        QFETCH(bool, expected);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        std::optional<bool> answer;
        if (defaultNo)
            w.gui.confirmDefaultNo("Confirm Removal", "Remove?", [&answer](bool yes) { answer = yes; });
        else
            w.gui.confirm("Confirm Removal", "Remove?", [&answer](bool yes) { answer = yes; });
        const QList<QDialog*> open = gui_tests::visibleDialogs(QStringLiteral("confirmDialog"));
        QCOMPARE(open.size(), 1);
        QCOMPARE(accessibleText(open.front(), QAccessible::Name), QStringLiteral("Confirm Removal"));
        QCOMPARE(accessibleText(open.front(), QAccessible::Description), QStringLiteral("Remove?"));
        QTest::keyClick(open.front(), static_cast<Qt::Key>(key));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, expected);
    }

    void messageBoxClosesWithEnterAndIsDescribedByItsText() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        w.gui.showInfo("Installation Complete", "VELUN version latest has been installed");
        const QList<QDialog*> open = gui_tests::visibleDialogs(QStringLiteral("infoDialog"));
        QCOMPARE(open.size(), 1);
        QCOMPARE(accessibleText(open.front(), QAccessible::Description),
                 QStringLiteral("VELUN version latest has been installed"));
        QTest::keyClick(open.front(), Qt::Key_Return);
        QTRY_VERIFY(gui_tests::visibleDialogs(QStringLiteral("infoDialog")).isEmpty());
    }

    // The busy dialog's newest line is cut to its width on screen, but a reader
    // hears all of it.
    void busyDialogsLatestLineIsReadWhole() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        w.gui.showBusy("Installing VELUN", "Running...");
        const QList<QDialog*> open = gui_tests::visibleDialogs(QStringLiteral("busyDialog"));
        QCOMPARE(open.size(), 1);
        auto* busy = static_cast<gui::screens::BusyDialog*>(open.front());
        const QString line =
            QStringLiteral(" Container velun-application-server-with-a-long-name-1  Started ") +
            QString(200, QLatin1Char('x'));
        busy->addOutputLine(line);
        QCOMPARE(accessibleText(busy->latestLine(), QAccessible::Name), QStringLiteral("Latest output line"));
        QCOMPARE(accessibleText(busy->latestLine(), QAccessible::Description), line);
        w.gui.closeBusy();
    }

    // A long task that ends unwatched tells the desktop how it ended, once,
    // from its workflow's result: not from the first dialog it opened, nor
    // from the closing status run's.
    void taskEndingNotifiesWhenTheWindowIsNotActive_data() {
        QTest::addColumn<QString>("busyTitle");
        QTest::addColumn<QString>("active");  // "window", "dialog" (its result dialog) or "none"
        QTest::addColumn<QString>(
            "outcome");  // "ok", "failed" (after its dialog), "silent" (no dialog), "declined"
        QTest::addColumn<QString>("summary");  // empty: no notification
        QTest::addColumn<QString>("body");
        QTest::newRow("install ends, operator elsewhere") << "Installing VELUN"
                                                          << "none"
                                                          << "ok"
                                                          << "Installation Complete"
                                                          << "VELUN has been installed and started.";
        QTest::newRow("update fails, operator elsewhere") << "Updating VELUN"
                                                          << "none"
                                                          << "failed"
                                                          << "Update Failed"
                                                          << "Could not download update: timeout";
        QTest::newRow("install fails without a dialog") << "Installing VELUN"
                                                        << "none"
                                                        << "silent"
                                                        << "Installation Failed"
                                                        << "Could not download update: timeout";
        QTest::newRow("declined") << "Installing VELUN"
                                  << "none"
                                  << "declined"
                                  << ""
                                  << "";
        QTest::newRow("install ends, window watched") << "Installing VELUN"
                                                      << "window"
                                                      << "ok"
                                                      << ""
                                                      << "";
        QTest::newRow("install ends, its dialog watched") << "Installing VELUN"
                                                          << "dialog"
                                                          << "ok"
                                                          << ""
                                                          << "";
        QTest::newRow("stop is too short to notify") << "Stopping Containers"
                                                     << "none"
                                                     << "ok"
                                                     << ""
                                                     << "";
    }

    void taskEndingNotifiesWhenTheWindowIsNotActive() {
        QFETCH(QString, busyTitle);
        QFETCH(QString, active);
        QFETCH(QString, outcome);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        std::vector<Notification> sent;
        w.gui.setNotifier([&sent](const QString& s, const QString& b, bool bad) {
            sent.push_back({s, b, bad});
        });
        w.gui.showBusy(busyTitle.toStdString(), "Please wait...");
        internal::common::Result<void> result;
        if (outcome == QStringLiteral("ok")) {
            w.gui.showInfo("Done", "Password: not for the lock screen");
        } else if (outcome == QStringLiteral("declined")) {
            result = std::unexpected(workflows::declined("Update cancelled by user"));
        } else {
            if (outcome == QStringLiteral("failed")) w.gui.showError("Update Failed", "the dialog's text");
            result = internal::common::fail("Could not download update: timeout");
        }
        // The closing status run's failure is not the task's.
        w.gui.showError("Status Error", "the closing status run failed");
        QWidget* focused = nullptr;
        if (active == QStringLiteral("window")) focused = &w.window;
        if (active == QStringLiteral("dialog")) {
            const QList<QDialog*> results = gui_tests::visibleDialogs(QStringLiteral("infoDialog"));
            QVERIFY(!results.isEmpty());
            focused = results.front();
        }
        QApplication::setActiveWindow(focused);
        QTRY_COMPARE(QApplication::activeWindow(), focused);
        w.gui.closeBusy();
        QVERIFY(sent.empty());  // the busy dialog's closing is not the end: the result is
        w.gui.workflowFinished(result);
        w.gui.workflowFinished(result);  // a second report without a task notifies nothing
        QCOMPARE(sent.size(), summary.isEmpty() ? 0u : 1u);
        if (!summary.isEmpty()) {
            QCOMPARE(sent[0].summary, summary);
            QCOMPARE(sent[0].body, body);
            QCOMPARE(sent[0].failed, !result.has_value());
        }
    }

    // A machine without a session bus (or without a notification service on
    // it) gets nothing and no message about it.
    void notificationWithoutABusIsQuiet() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        gui::screens::sendDesktopNotification(QStringLiteral("Installation Complete"),
                                              QStringLiteral("<b>x</b>"), false);
    }
};

int main(int argc, char** argv) {
    // No session bus for this process: the notification has nowhere to go.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velun-test-bus");
    QApplication application(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "accessibility_test.moc"
