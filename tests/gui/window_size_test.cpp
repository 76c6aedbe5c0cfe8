// The window's size rules, on a 1920 x 1080 offscreen screen, run as it is and
// at QT_SCALE_FACTOR=2 (960 x 540 of the toolkit's pixels): the first size
// fits the screen's available area, the page scrolls rather than growing the
// window, the settings' fields stop short of a wide window's edge, and the
// diagnostics dialog is no wider than the window.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include "gui/app/application.hpp"
#include "gui/screens/diagnostics_dialog.hpp"
#include "gui/screens/settings_panel.hpp"
#include "support/temp_dir.hpp"
#include "window_fixture.hpp"

using gui_tests::Window;

class WindowSizeTest : public QObject {
    Q_OBJECT

private slots:
    void theFirstSizeIsTheUsualOneWhereTheScreenHoldsIt() {
        using gui::app::firstWindowSize;
        QCOMPARE(firstWindowSize(QRect(0, 0, 1920, 1080)), QSize(900, 600));
        // 1920 x 1080 at a scale factor of 2, the same with a panel, and a small screen.
        QCOMPARE(firstWindowSize(QRect(0, 0, 960, 540)), QSize(900, 492));
        QCOMPARE(firstWindowSize(QRect(0, 32, 960, 508)), QSize(900, 460));
        QCOMPARE(firstWindowSize(QRect(0, 0, 800, 600)), QSize(784, 552));
        QCOMPARE(firstWindowSize(QRect()), QSize(900, 600));
    }

    void theWindowOpensWithinTheAvailableScreen() {
        test_support::TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QApplication::processEvents();
        const QRect available = w.window.screen()->availableGeometry();
        // Nothing in the page (settings, buttons, log) holds the window taller than its first size.
        QCOMPARE(w.window.size(), gui::app::firstWindowSize(available));
        QVERIFY2(available.contains(w.window.frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(w.window.frameGeometry().width())
                                .arg(w.window.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
    }

    void theDiagnosticsDialogIsNoWiderThanTheWindow() {
        test_support::TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        QDialog* dialog = gui::screens::openDiagnosticsDialog(
            &w.window,
            {{{.name = "Docker engine", .level = internal::diagnostics::Level::Ok, .detail = "ok"}}});
        QVERIFY(dialog->width() <= w.window.width());
        QVERIFY(dialog->height() <= w.window.height());
        dialog->close();
    }

    void aWideWindowsFieldsStopShortOfItsEdge() {
        test_support::TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        const QRect available = w.window.screen()->availableGeometry();
        w.window.resize(available.width(), available.height() - 48);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QApplication::processEvents();
        auto* entry = w.window.findChild<QLineEdit*>(QStringLiteral("baseUrlEntry"));
        QVERIFY(entry != nullptr);
        const int widest =
            entry->fontMetrics().averageCharWidth() * gui::screens::SettingsPanel::kWidestFieldCharacters;
        QVERIFY(entry->width() <= widest);
        const int rightEdge = entry->mapTo(&w.window, QPoint(entry->width(), 0)).x();
        QVERIFY2(rightEdge < w.window.width() * 3 / 4, qPrintable(QString::number(rightEdge)));
        // The folder chooser stays at its entry's end.
        auto* browse = w.window.findChild<QWidget*>(QStringLiteral("browseButton"));
        QVERIFY(browse != nullptr);
        QVERIFY(browse->width() <= browse->sizeHint().width());
    }
};

QTEST_MAIN(WindowSizeTest)
#include "window_size_test.moc"
