// The diagnostics dialog: the report in the window's own words, each result's
// word with its colour, the rows' cells level with each other, "Copy" and
// "Save Bundle..." (through the workflows, on fake docker), and a dialog no
// wider than its window.
#include "gui/screens/diagnostics_dialog.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "fake_world.hpp"
#include "internal/downloader/downloader.hpp"
#include "support/temp_dir.hpp"

using gui_tests::FakeWorld;
using gui_tests::Window;
using internal::diagnostics::Level;

namespace {

const internal::diagnostics::Report kReport{{
    {.name = "Docker engine", .level = Level::Ok, .detail = "version 24.0.7"},
    {.name = "Installation record",
     .level = Level::Warning,
     .detail = "nothing is installed here (no /srv/VELUN/.velun-config.json)",
     .fix = "Install VELUN, or give the working directory of the installation (--work-dir)",
     .windowFix = "Press Install VELUN, or type the installation's folder into Working Directory and press "
                  "Diagnostics again"},
    {.name = "Port 443",
     .level = Level::Failure,
     .detail = "taken by nginx (process 812), which is not the platform",
     .fix = "Stop that program or move it to another port; the platform needs port 443"},
}};

QTableWidget* tableOf(QDialog* dialog) {
    return dialog->findChild<QTableWidget*>(QStringLiteral("diagnosticsTable"));
}

}  // namespace

class DiagnosticsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { internal::downloader::initialize(); }
    void cleanup() { gui_tests::closeAllDialogs(); }

    void theReportSpeaksOfTheWindowsControlsInWordsAndColours() {
        test_support::TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        QDialog* dialog = gui::screens::openDiagnosticsDialog(&w.window, kReport);
        QTableWidget* table = tableOf(dialog);
        QCOMPARE(table->item(1, 3)->text(), QString::fromStdString(kReport.checks[1].windowFix));
        // A fix that names no command is the same for both.
        QCOMPARE(table->item(2, 3)->text(), QString::fromStdString(kReport.checks[2].fix));
        QSet<QRgb> colours;
        for (int row = 0; row < table->rowCount(); ++row) {
            QCOMPARE(table->item(row, 0)->text(),
                     QString::fromUtf8(internal::diagnostics::levelWord(kReport.checks[row].level)));
            const QBrush foreground = table->item(row, 0)->foreground();
            QVERIFY(foreground.style() != Qt::NoBrush);
            colours.insert(foreground.color().rgb());
            for (int column = 0; column < table->columnCount(); ++column)
                QCOMPARE(table->item(row, column)->textAlignment(), int(Qt::AlignLeft | Qt::AlignTop));
        }
        QCOMPARE(colours.size(), 3);

        auto* copy = dialog->findChild<QPushButton*>(QStringLiteral("diagnosticsCopy"));
        QVERIFY(copy != nullptr && !copy->accessibleName().isEmpty());
        QTest::mouseClick(copy, Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied, QString::fromStdString(internal::diagnostics::reportText(
                             kReport, internal::diagnostics::Audience::Window)));
        QVERIFY(copied.contains(QStringLiteral("Fix: Press Install VELUN")));
        QVERIFY(!copied.contains(QStringLiteral("--work-dir")));
    }

    void theDialogIsNoWiderThanItsWindow() {
        test_support::TempDir dir;
        Window w(gui_tests::settingsIn(dir.str()));
        for (const int width : {1400, 700}) {
            w.window.resize(width, 560);
            QDialog* dialog = gui::screens::openDiagnosticsDialog(&w.window, kReport);
            QVERIFY(dialog->width() <= w.window.width());
            dialog->close();
        }
    }

    // "Diagnostics" shows the doctor's report in a table of its own, each
    // result in words, with what to do; Save Bundle asks for a file and writes
    // the bundle of the report shown through the workflows, and a dialog says where it went.
    void diagnosticsShowTheReportAndSaveItsBundle() {
        FakeWorld world;
        world.install();
        std::filesystem::create_symlink("/usr/bin/timeout", world.fakes.binDir() / "timeout");
        world.fakes.addRule("docker", "info *", 1);
        Window w(gui_tests::settingsIn(world.workDir()));
        world.prepare(w);
        QTest::mouseClick(w.gui.buttons()->diagnosticsButton(), Qt::LeftButton);
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QTRY_COMPARE(gui_tests::visibleDialogs("diagnosticsDialog").size(), 1);
        QDialog* dialog = gui_tests::visibleDialogs("diagnosticsDialog").front();
        QTableWidget* table = tableOf(dialog);
        QVERIFY(table != nullptr);
        QCOMPARE(table->accessibleName(), QStringLiteral("Diagnostics report"));
        QVERIFY(table->rowCount() >= 12);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Docker engine"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("failure"));
        QVERIFY(table->item(0, 3)->text().startsWith("Start Docker"));
        QCOMPARE(table->item(0, 0)->data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("Docker engine, failure"));
        QVERIFY(gui_tests::logLines(w.gui).last().startsWith(gui_tests::error("Diagnostics: ")));
        QCOMPARE(gui_tests::enabledButtonCount(w.gui), 7);
        for (const char* command : {"--work-dir", "'velun "})
            QVERIFY(table->findItems(QString::fromUtf8(command), Qt::MatchContains).isEmpty());

        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("diagnosticsSaveBundle"));
        QVERIFY(save != nullptr && save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        auto* chooser = dialog->findChild<QFileDialog*>(QStringLiteral("bundleChooser"));
        QVERIFY(chooser != nullptr);
        QCOMPARE(chooser->selectedFiles().value(0),
                 QString::fromStdString(world.workDir() + "/velun-diagnostics.tar.gz"));
        const std::string bundle = (world.home / "support.tar.gz").string();
        chooser->selectFile(QString::fromStdString(bundle));
        QMetaObject::invokeMethod(chooser, "accept");
        QVERIFY(gui_tests::waitUntilSettled(w.gui));
        QTRY_VERIFY(!gui_tests::messageBoxTexts("infoDialog").isEmpty());
        QVERIFY(gui_tests::messageBoxTexts("infoDialog")
                    .front()
                    .startsWith(QStringLiteral("Bundle Saved|The diagnostics bundle was written to ") +
                                QString::fromStdString(bundle)));
        const std::string written = test_support::readFile(bundle);
        QVERIFY(written.size() > 2 && written.compare(0, 2, "\x1f\x8b") == 0);
    }
};

QTEST_MAIN(DiagnosticsDialogTest)
#include "diagnostics_dialog_test.moc"
