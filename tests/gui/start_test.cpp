// The window at start: the state the installation record gives it, the shape
// of the widget tree, and the settings panel with its folder chooser.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "build_settings.hpp"
#include "gui/app/application.hpp"
#include "gui/app/icon_images.hpp"
#include "gui/screens/container_table.hpp"
#include "internal/config/config.hpp"
#include "support/temp_dir.hpp"
#include "window_fixture.hpp"

using gui_tests::Window;
using test_support::TempDir;

namespace {

// What lies in the working directory before the window opens. The data rows carry it as an int, so
// startState() compares against int(Record::...) and a new value needs both a row and a branch
// there.
enum class Record { none, valid, garbled, emptyVersion };

// Searches the whole widget tree by object name and gives null when nothing matches. The callers
// use the result unchecked, so renaming a field in the panel crashes these tests instead of
// failing a check.
QLineEdit* entry(Window& w, const char* name) {
    return w.window.findChild<QLineEdit*>(QString::fromUtf8(name));
}

// The buttons whose state hangs on a loaded record. Install and Diagnostics are left out because
// startState() expects them enabled with or without one; Refresh Status comes from the status
// view, as it does not sit in the button grid.
QList<QPushButton*> sixPlacedButtons(Window& w) {
    const auto* b = w.gui.buttons();
    return {b->startButton(), b->openBrowserButton(), b->updateButton(),
            b->stopButton(),  b->removeButton(),      w.gui.statusView()->refreshButton()};
}

}  // namespace

// HOME belongs to the whole process and startState() leaves it changed, so the tests that open a
// window for other reasons than HOME pass their folder through settingsIn().
class StartTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this after each data row as well as after each test, failed ones included, so a
    // dialog left open by one row is not counted by the next row's search for errors.
    void cleanup() { gui_tests::closeAllDialogs(); }

    // Columns are filled by position, in the order they are added here. The expected status line
    // is compared whole, so a change of wording in the window has to be repeated in these rows.
    void startState_data() {
        QTest::addColumn<int>("record");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("baseDomain");
        QTest::addColumn<QString>("ipAddress");
        // Taken from the build settings, so the rows without a usable record hold for a build
        // configured with another domain too.
        const QString defaultDomain = QString::fromUtf8(build_settings::kDefaultBaseDomain);
        QTest::newRow("no record") << int(Record::none) << "Status: Not Installed" << false << defaultDomain
                                   << "127.0.0.1";
        QTest::newRow("valid record")
            << int(Record::valid) << "Status: Installed (Version latest)" << true << "example.org"
            << "10.1.2.3";
        // Expects the same as "no record": a record that cannot be read counts as none, and the
        // fields fall back to the defaults.
        QTest::newRow("garbled record")
            << int(Record::garbled) << "Status: Not Installed" << false << defaultDomain << "127.0.0.1";
        // The record itself decides whether VELUN counts as installed, not its version. With the
        // version cleared the line reads "(Version )", and the domain and address still come from
        // the record.
        QTest::newRow("empty version")
            << int(Record::emptyVersion) << "Status: Installed (Version )" << true << "example.org"
            << "10.1.2.3";
    }

    // Prepares a home folder with or without a record, points HOME at it and opens a window with
    // no settings of its own, so the path from HOME to working directory to record to widgets is
    // run as at a real start.
    void startState() {
        QFETCH(int, record);
        QFETCH(QString, statusLine);
        QFETCH(bool, installed);
        QFETCH(QString, baseDomain);
        QFETCH(QString, ipAddress);

        TempDir home;
        const std::string workDir = (home / "VELUN").string();
        // Made for the row without a record too, so that row tests a missing record and not a
        // missing folder.
        std::filesystem::create_directories(workDir);
        // Filled by position. The second and third values come back in the domain and address
        // fields and the fourth in the status line, so swapping two strings still compiles but
        // breaks the comparisons below.
        internal::config::Config saved{(home / "VELUN" / "ZiruRuvez").string(), "example.org", "10.1.2.3",
                                       "latest", "native"};
        if (record == int(Record::emptyVersion)) saved.Version.clear();
        if (record == int(Record::valid) || record == int(Record::emptyVersion)) {
            QVERIFY(internal::config::SaveConfig(workDir, saved).has_value());
        }
        // The JSON stops after the key, before any value, so parsing it has to fail. The file is
        // written directly because SaveConfig() takes a finished Config and could not produce
        // this.
        if (record == int(Record::garbled))
            test_support::writeFile(home / "VELUN" / ".velun-config.json", "{\"version\": ");

        // Has to come before the window is made: the default working directory is settled during
        // construction, and a later change of HOME would not reach it.
        qputenv("HOME", QByteArray::fromStdString(home.str()));
        Window w;

        QCOMPARE(w.gui.statusLabel()->text(), statusLine);
        QCOMPARE(w.gui.manager().cfg().has_value(), installed);
        QCOMPARE(entry(w, "workDirEntry")->text(), QString::fromStdString(workDir));
        QCOMPARE(entry(w, "baseUrlEntry")->text(), baseDomain);
        QCOMPARE(entry(w, "ipAddressEntry")->text(), ipAddress);
        // Install and Diagnostics are expected enabled in all four rows, unlike the six buttons
        // checked next, which follow the record.
        QVERIFY(w.gui.buttons()->installButton()->isEnabled());
        QVERIFY(w.gui.buttons()->diagnosticsButton()->isEnabled());
        for (QPushButton* button : sixPlacedButtons(w)) QCOMPARE(button->isEnabled(), installed);
        // A bad record is not worth a word to the user.
        QVERIFY(w.gui.operationLog()->text().empty());
        QVERIFY(gui_tests::visibleDialogs("errorDialog").isEmpty());
    }

    // With no HOME there is no folder to put in front, so the bare name "VELUN" is left, relative
    // to the directory the process runs in.
    void withoutHomeTheWorkingDirectoryIsRelative() {
        const QByteArray saved = qgetenv("HOME");
        qunsetenv("HOME");
        Window w;
        // Put back before the first comparison, because a failing QCOMPARE returns from the
        // function at once and would leave HOME unset for the tests after it.
        qputenv("HOME", saved);
        QCOMPARE(w.gui.manager().settings().workDir, std::string("VELUN"));
        QCOMPARE(entry(w, "workDirEntry")->text(), QStringLiteral("VELUN"));
    }

    // The icon is decoded apart from Qt's image readers, on a thread of its
    // own: every size must come out as Qt reads the same file, colours and
    // transparency in their places.
    void iconImagesAreThePngsAsQtReadsThem() {
        const QList<QImage> decoded = gui::app::decodeIconImages();
        // Checked before the loop, which uses one index for both lists: the images must come in
        // the order of kIconEdges, and a surplus image would read past the end of that array.
        QCOMPARE(decoded.size(), qsizetype{std::size(gui::app::kIconEdges)});
        for (qsizetype index = 0; index < decoded.size(); ++index) {
            const int edge = gui::app::kIconEdges[index];
            // arg() fills both places of %1, so an edge of 48 gives the folder 48x48.
            const QString path =
                QStringLiteral(":/icons/hicolor/%1x%1/apps/com.quendal.velun.gui.png").arg(edge);
            // Qt picks the format from the PNG, and images in different formats would not compare
            // pixel by pixel. ARGB32 is not premultiplied, so the colours of half-transparent
            // pixels are compared unrounded. A missing resource stays null through the conversion
            // and is reported with its path.
            const QImage byQt = QImage(path).convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(!byQt.isNull(), qPrintable(path));
            QCOMPARE(decoded[index].format(), QImage::Format_ARGB32);
            QCOMPARE(decoded[index], byQt);
        }
    }

    void windowShape() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QCOMPARE(w.window.windowTitle(), QStringLiteral("VELUN Manager"));
        QCOMPARE(w.window.size(), QSize(900, 600));
        // The list of sizes shows that the icon holds an image of its own for each edge. The
        // pixmap alone would not, since QIcon scales a larger image down when the exact size is
        // absent.
        const QList<QSize> iconSizes = w.window.windowIcon().availableSizes();
        for (int edge : {16, 32, 48, 64, 128, 256}) {
            QVERIFY2(iconSizes.contains(QSize(edge, edge)), "icon size missing");
            QCOMPARE(w.window.windowIcon().pixmap(edge, edge).size(), QSize(edge, edge));
        }
        const QImage metadataIcon(QStringLiteral(":/Icon.png"));  // compiled in beside the window icon
        QCOMPARE(metadataIcon.size(), QSize(256, 256));
        QVERIFY(metadataIcon.isGrayscale());

        auto* tabs = qobject_cast<QTabWidget*>(w.window.centralWidget());
        QVERIFY(tabs != nullptr);
        QCOMPARE(tabs->count(), 5);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Control Panel"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Container Status"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Task Output"));
        QCOMPARE(tabs->tabText(3), QStringLiteral("Logs"));
        QCOMPARE(tabs->tabText(4), QStringLiteral("History"));
        QCOMPARE(tabs->currentIndex(), 0);

        // The log takes what the top region leaves, so it follows the window.
        const int logHeight = w.gui.operationLog()->height();
        // The height goes from 600 to 800, and the log must get the whole 200; if another part of
        // the page stretched as well, it would get less. The layout is worked out in later events,
        // hence the waiting comparison.
        w.window.resize(1000, 800);
        QTRY_COMPARE(w.gui.operationLog()->height(), logHeight + 200);
    }

    // The container table waits until the window is on screen or the table
    // is needed, and is then where it would have been made with its page.
    void containerTableIsMadeLateInItsPlace_data() {
        QTest::addColumn<bool>("afterStart");
        QTest::newRow("by the tab's first show") << false;
        QTest::newRow("after the window is on screen") << true;
    }

    // Puts the window together step by step instead of using the fixture, so that CompleteUI()
    // runs at a chosen moment or not at all. Both rows then go through the same checks of place
    // and order.
    void containerTableIsMadeLateInItsPlace() {
        QFETCH(bool, afterStart);
        TempDir dir;
        gui::screens::MainWindow window;
        gui::screens::VelunGUI record(&window, gui_tests::settingsIn(dir.str()));
        gui::app::configureMainWindow(window);
        window.setCentralWidget(record.BuildUI());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        gui::screens::StatusView* page = record.statusView();
        // On screen with the first tab in front, the window has not needed the table yet, so none
        // may be in the widget tree.
        QVERIFY(window.findChild<gui::screens::ContainerTable*>() == nullptr);

        // CompleteUI() makes the table while its tab is still behind another: it exists, but is
        // neither visible nor counted as seen.
        if (afterStart) {
            record.CompleteUI();
            QVERIFY(page->hasTable());
            QVERIFY(!page->table()->isVisible());
            QVERIFY(!page->table()->seen());
        }
        // In the row without CompleteUI() this switch is what makes the table. The next check does
        // not wait, so the table must be there by the time the call returns; seen() may follow
        // later through events.
        record.tabs()->setCurrentWidget(page);
        QVERIFY(page->hasTable());
        gui::screens::ContainerTable* table = page->table();
        QTRY_VERIFY(table->seen());
        QVERIFY(table->height() > page->summaryArea()->height());

        // Between the summary and the button: in the column, for the keyboard and for a screen reader.
        QVERIFY(page->summaryArea()->geometry().bottom() < table->geometry().top());
        QVERIFY(table->geometry().bottom() < page->refreshButton()->geometry().top());
        // The focus chain is a ring through the whole window, so the walk starts after the summary
        // and ends when it comes round to it again. A widget made late joins the chain at its end,
        // so without a corrected tab order the table would come after the button instead of first.
        QList<QWidget*> keyboardOrder;
        for (QWidget* next = page->summaryArea()->nextInFocusChain(); next != page->summaryArea();
             next = next->nextInFocusChain())
            if (next->focusPolicy() & Qt::TabFocus) keyboardOrder.append(next);
        QCOMPARE(keyboardOrder.indexOf(table), 0);
        QCOMPARE(keyboardOrder.indexOf(page->refreshButton()), 1);
        QAccessibleInterface* accessiblePage = QAccessible::queryAccessibleInterface(page);
        // Qt lists a widget's accessible children in the order of its child objects, where a late
        // table would stand last, behind the button, even if the layout shows it above.
        QList<QObject*> readingOrder;
        for (int i = 0; i < accessiblePage->childCount(); ++i)
            readingOrder.append(accessiblePage->child(i)->object());
        // Also guards the next line: a table missing from the list has index -1, and nothing is
        // smaller than that, so the test stops here.
        QVERIFY(readingOrder.indexOf(page->summaryArea()) < readingOrder.indexOf(table));
        QCOMPARE(readingOrder.indexOf(page->refreshButton()), readingOrder.indexOf(table) + 1);
    }

    void textAreasAreReadOnlyButSelectable_data() {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("log") << "logArea"
                             << "Operation logs will appear here...";
        QTest::newRow("status") << "statusArea"
                                << "Container status will appear here...";
    }

    // Goes beyond the read-only flag by typing into the area. The placeholder is not part of
    // toPlainText(), so an empty result means that neither the keys nor the start of the window
    // wrote anything.
    void textAreasAreReadOnlyButSelectable() {
        QFETCH(QString, area);
        QFETCH(QString, placeholder);
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        auto* text = w.window.findChild<QPlainTextEdit*>(area);
        QVERIFY(text != nullptr);
        QCOMPARE(text->placeholderText(), placeholder);
        QVERIFY(text->isReadOnly());
        QVERIFY(text->isEnabled());  // greyed out, an error could not be copied
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QTest::keyClicks(text, "typed");
        QVERIFY(text->toPlainText().isEmpty());
    }

    void buttonGridHasSixButtonsInTwoRows() {
        TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        // Positions and widths are read below, and they mean something only after the layout has
        // run for a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        auto& g = w.gui;
        const auto* b = g.buttons();
        const QList<QList<QPushButton*>> rows = {
            {b->installButton(), b->startButton(), b->openBrowserButton()},
            {b->updateButton(), b->stopButton(), b->removeButton()}};
        const QStringList labels = {"Install VELUN", "Start VELUN", "Open VELUN",
                                    "Update VELUN",  "Stop VELUN",  "Remove VELUN"};
        // Runs on through both rows, so labels is read row by row: the first button of the second
        // row is labels[3], "Update VELUN".
        int index = 0;
        for (const auto& row : rows) {
            for (int column = 0; column < 3; ++column) {
                QPushButton* button = row[column];
                QCOMPARE(button->text(), labels[index++]);
                QVERIFY(button->isVisible());
                QCOMPARE(button->y(), row[0]->y());
                QVERIFY(std::abs(button->width() - row[0]->width()) <=
                        1);  // equal columns, give or take rounding
                if (column > 0) QVERIFY(button->x() > row[column - 1]->x());
            }
        }
        QVERIFY(rows[1][0]->y() > rows[0][0]->y());
        // "Diagnostics" comes last, in the third row after "Back Up..." and "Restore...".
        QPushButton* diagnostics = b->diagnosticsButton();
        QCOMPARE(diagnostics->text(), QStringLiteral("Diagnostics"));
        QVERIFY(diagnostics->isVisible());
        QVERIFY(diagnostics->y() > rows[1][0]->y());
        // Same height as Restore and same left edge as "Open VELUN": together they place
        // Diagnostics in the third column of the third row.
        QCOMPARE(diagnostics->y(), b->restoreButton()->y());
        QCOMPARE(diagnostics->x(), rows[0][2]->x());
        // "Refresh Status" is not in the grid: it sits on the "Container Status" tab.
        QPushButton* refresh = g.statusView()->refreshButton();
        QCOMPARE(refresh->text(), QStringLiteral("Refresh Status"));
        // A widget on a tab that is not in front is not visible, even though nobody has hidden the
        // button itself.
        QVERIFY(!refresh->isVisible());
        QVERIFY(!g.buttons()->isAncestorOf(refresh));
        g.tabs()->setCurrentIndex(1);
        QTRY_VERIFY(refresh->isVisible());
    }

    // The pair that brackets a task: everything off, then recomputed from the record. A record is
    // saved first because without one the recomputation would leave some of the buttons off, as
    // startState() shows.
    void disableAllThenRecomputeWhenInstalled() {
        TempDir dir;
        QVERIFY(internal::config::SaveConfig(dir.str(), {dir.str() + "/ZiruRuvez", "a.b", "1.2.3.4", "1", ""})
                    .has_value());
        Window w(gui_tests::settingsIn(dir.str()));
        auto& g = w.gui;
        const QList<QPushButton*> all = gui_tests::allActionButtons(g);
        g.manager().disableAllButtons();
        for (QPushButton* button : all) QVERIFY(!button->isEnabled());
        g.manager().updateButtonStates();
        for (QPushButton* button : all) QVERIFY(button->isEnabled());
    }

    // Edits the fields one after another in a single window, so later expectations build on
    // earlier input; the working directory stays "xy" from the first edits to the end.
    void settingsEditsReachTheRecordAtOnce() {
        TempDir dir;
        QVERIFY(internal::config::SaveConfig(dir.str(), {dir.str() + "/ZiruRuvez", "a.b", "1.2.3.4", "7", ""})
                    .has_value());
        Window w(gui_tests::settingsIn(dir.str()));
        // A copy, not a reference, so that the comparison at the end can notice a record changed
        // in place.
        const auto recordBefore = w.gui.manager().cfg();

        QLineEdit* workDir = entry(w, "workDirEntry");
        workDir->clear();
        QTest::keyClick(workDir, 'x');
        QCOMPARE(w.gui.manager().settings().workDir, std::string("x"));
        QTest::keyClick(workDir, 'y');
        QCOMPARE(w.gui.manager().settings().workDir, std::string("xy"));

        // An emptied field is stored as empty; the default domain does not step in.
        entry(w, "baseUrlEntry")->clear();
        QCOMPARE(w.gui.manager().settings().baseURL, std::string());
        QTest::keyClicks(entry(w, "ipAddressEntry"), " 9");
        QCOMPARE(w.gui.manager().settings().ipAddress,
                 std::string("1.2.3.4 9"));  // stored as typed, not trimmed

        auto* verbose = w.window.findChild<QCheckBox*>("verboseCheck");
        QVERIFY(!verbose->isChecked());
        verbose->click();
        QVERIFY(w.gui.manager().settings().verbose);

        auto* runOn = w.window.findChild<QComboBox*>("runOnChoice");
        // The record was saved with an empty last field, and that shows as Compose.
        QCOMPARE(runOn->currentText(), QStringLiteral("this machine (Compose)"));
        // Chosen by its text, so the order of the entries may change. An unknown text gives index
        // -1, which clears the choice, and the swarm check then fails.
        runOn->setCurrentIndex(runOn->findText(QStringLiteral("Swarm cluster")));
        QVERIFY(w.gui.manager().settings().swarm);

        // Seconds, from none to a day, shown with their unit; typed values count once confirmed.
        auto* wait = w.window.findChild<QSpinBox*>("waitTimeoutSpin");
        QCOMPARE(wait->value(), workflows::kDefaultWaitTimeoutSeconds);
        QCOMPARE(wait->suffix(), QStringLiteral(" s"));
        QCOMPARE(wait->maximum(), 86400);
        // Selects the number without its suffix, so the typed digits replace it instead of being
        // added to it.
        wait->selectAll();
        QTest::keyClicks(wait, "600");
        // Still the default: otherwise typing 600 would pass through 6 and 60 as real timeouts.
        // Return confirms the value as a whole.
        QCOMPARE(w.gui.manager().settings().waitTimeoutSeconds, workflows::kDefaultWaitTimeoutSeconds);
        QTest::keyClick(wait, Qt::Key_Return);
        QCOMPARE(w.gui.manager().settings().waitTimeoutSeconds, 600);
        wait->setValue(0);
        QCOMPARE(w.gui.manager().settings().waitTimeoutSeconds, 0);

        // Another working directory does not reload or drop the loaded record.
        QCOMPARE(w.gui.manager().cfg(), recordBefore);
        // The working directory now reads "xy", where no record was saved, yet version 7 and the
        // enabled Start button still come from the folder the window was opened on.
        QCOMPARE(w.gui.statusLabel()->text(), QStringLiteral("Status: Installed (Version 7)"));
        QVERIFY(w.gui.buttons()->startButton()->isEnabled());
    }

    void aSwarmRecordShowsItsRouteAndTheEngine() {
        TempDir dir;
        QVERIFY(internal::config::SaveConfig(dir.str(),
                                             {dir.str() + "/ZiruRuvez", "a.b", "1.2.3.4", "7", "swarm"})
                    .has_value());
        Window w(gui_tests::settingsIn(dir.str()));
        QCOMPARE(w.window.findChild<QComboBox*>("runOnChoice")->currentText(),
                 QStringLiteral("Swarm cluster"));
        // Compares the beginning only; what follows "engine: " is left open and is printed if the
        // check fails.
        QVERIFY2(w.gui.statusLabel()->text().startsWith(
                     QStringLiteral("Status: Installed (Version 7) \u00B7 Swarm stack \u00B7 engine: ")),
                 qPrintable(w.gui.statusLabel()->text()));
    }

    // What the install would refuse is marked as it is typed, with the reason
    // under the field; the install itself refuses it before creating anything.
    void aValueTheInstallRefusesIsMarkedWithItsReason_data() {
        // The field column holds a stem: "baseUrl" leads to both "baseUrlEntry" and
        // "baseUrlProblem". The reason is searched for inside the message, so a row may give just
        // a part of it.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a URL for the domain")
            << "baseUrl"
            << "https://tour.test/"
            << "it holds a scheme such as https://; enter a domain name such as "
               "example.org, without https:// or a path";
        QTest::newRow("a port") << "baseUrl"
                                << "tour.test:8443"
                                << "it holds a port";
        QTest::newRow("a name for the address") << "ipAddress"
                                                << "abc"
                                                << "it is not an IPv4 or IPv6 address; enter an IPv4 or IPv6 "
                                                   "address such as 127.0.0.1";
        // Begins with a valid address, so a check that reads only as far as the first space would
        // let it through.
        QTest::newRow("a second name after the address") << "ipAddress"
                                                         << "127.0.0.1 evil.test"
                                                         << "it is not an IPv4 or IPv6 address";
    }

    // Follows one bad value through its life: unmarked, marked while typed, refused by the
    // install, and unmarked again once corrected.
    void aValueTheInstallRefusesIsMarkedWithItsReason() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        TempDir dir;
        // This subfolder is not created here, so finding it missing after the refused install
        // shows that the install had not begun to make anything.
        Window w(gui_tests::settingsIn(dir.str() + "/VELUN"));
        QLineEdit* edited = entry(w, qPrintable(field + "Entry"));
        auto* problem = w.window.findChild<QLabel*>(field + "Problem");
        QVERIFY(problem != nullptr);
        // isHidden() asks about the label itself, while isVisible() would also be false because of
        // a hidden parent and could pass for the wrong reason.
        QVERIFY(problem->isHidden());
        QCOMPARE(edited->property("invalid").toBool(), false);

        edited->selectAll();
        QTest::keyClicks(edited, typed);
        QVERIFY(!problem->isHidden());
        QVERIFY2(problem->text().contains(reason), qPrintable(problem->text()));
        QVERIFY2(problem->text().contains(typed), qPrintable(problem->text()));
        QCOMPARE(edited->property("invalid").toBool(), true);
        QVERIFY(!edited->actions().isEmpty());
        QVERIFY(edited->accessibleDescription().contains(reason));
        // The row keeps its label.
        const auto labels = w.window.findChildren<QLabel*>();
        // The label belongs to the field through its buddy, which also carries the keyboard
        // shortcut and the name for screen readers. Showing the reason in the same form must not
        // cut that link or change the text.
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
            return label->buddy() == edited &&
                   label->text() ==
                       (field == "baseUrl" ? QStringLiteral("Base URL:") : QStringLiteral("IP Address:"));
        }));

        // The button stays usable while a field is marked, so the install has to refuse the value
        // on its own.
        w.gui.buttons()->installButton()->click();
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        const QStringList errors = gui_tests::messageBoxTexts("errorDialog");
        QCOMPARE(errors.size(), 1);
        // messageBoxTexts() joins title and text with "|", so this checks the title and the start
        // of the message in one go.
        QVERIFY2(errors[0].startsWith(QStringLiteral("Installation Failed|Nothing was installed: invalid ")),
                 qPrintable(errors[0]));
        QVERIFY(!QFileInfo::exists(QString::fromStdString(dir.str() + "/VELUN")));
        gui_tests::closeAllDialogs();

        // Put right, the mark and the reason go.
        edited->setText(field == "baseUrl" ? QStringLiteral("tour.test") : QStringLiteral("fd00::5"));
        // setText() emits textChanged but not textEdited, so the marking cannot hang on typed
        // edits alone. The address row is corrected with an IPv6 value, which covers that form as
        // accepted.
        QVERIFY(problem->isHidden());
        QCOMPARE(edited->property("invalid").toBool(), false);
        QVERIFY(edited->actions().isEmpty());
    }

    // A record edited by hand shows its refused value marked from the start.
    void aRecordsRefusedValueIsMarkedAtStart() {
        TempDir dir;
        QVERIFY(internal::config::SaveConfig(dir.str(),
                                             {dir.str() + "/ZiruRuvez", "https://a.b/", "1.2.3.4", "7", ""})
                    .has_value());
        Window w(gui_tests::settingsIn(dir.str()));
        // SaveConfig() took the value as it was, and the field shows it unaltered, so the user
        // sees what is in the record next to the reason.
        QCOMPARE(entry(w, "baseUrlEntry")->text(), QStringLiteral("https://a.b/"));
        QVERIFY(!w.window.findChild<QLabel*>("baseUrlProblem")->isHidden());
        // Each field is judged by itself: the address in the same record is valid and stays
        // unmarked.
        QVERIFY(w.window.findChild<QLabel*>("ipAddressProblem")->isHidden());
    }

    void folderChooser_data() {
        QTest::addColumn<bool>("choose");
        QTest::newRow("folder chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    // The click must come back while the chooser is still open, because the lines after it drive
    // the dialog; a chooser run in a blocking loop of its own would hang the test here.
    void folderChooser() {
        QFETCH(bool, choose);
        TempDir dir;
        TempDir chosen;
        Window w(gui_tests::settingsIn(dir.str()));
        QTest::mouseClick(w.window.findChild<QPushButton*>("browseButton"), Qt::LeftButton);
        QFileDialog* chooser = nullptr;
        // The search is repeated on each try and assigned inside the condition, so chooser is set
        // and non-null once the wait succeeds.
        QTRY_VERIFY((chooser = w.window.findChild<QFileDialog*>("folderChooser")) != nullptr &&
                    chooser->isVisible());
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        if (choose) {
            chooser->setDirectory(QString::fromStdString(chosen.str()));
            chooser->selectFile(QString::fromStdString(chosen.str()));
            static_cast<QDialog*>(chooser)->accept();  // QFileDialog narrows it to protected
        } else {
            chooser->reject();
        }
        // Cancelling must leave the folder the window was opened with, in the settings as well as
        // in the field.
        const std::string expected = choose ? chosen.str() : dir.str();
        QTRY_COMPARE(w.gui.manager().settings().workDir, expected);
        QCOMPARE(entry(w, "workDirEntry")->text(), QString::fromStdString(expected));
    }
};

// Creates the QApplication that widgets need before the tests run. The moc file is included after
// it because a Q_OBJECT class defined in a source file has its generated code compiled in the same
// unit.
QTEST_MAIN(StartTest)
#include "start_test.moc"
