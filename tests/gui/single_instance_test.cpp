// A second start on the same working directory hands over to the window
// already open there; another working directory, or none to meet in, opens its own.
#include "gui/app/single_instance.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "support/temp_dir.hpp"

using gui::app::SingleInstance;
using test_support::TempDir;

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void aSecondStartReachesTheFirstWindow() {
        TempDir runtime;
        const QString workDir = QString::fromStdString(runtime.str() + "/home/VELUN");
        SingleInstance first(workDir, QString::fromStdString(runtime.str()));
        QVERIFY(!first.handOverToRunning());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        // The same folder, written another way.
        SingleInstance second(workDir + "/../VELUN/", QString::fromStdString(runtime.str()));
        QVERIFY(second.handOverToRunning());
        QTRY_COMPARE(raised.count(), 1);

        SingleInstance elsewhere(workDir + "-other", QString::fromStdString(runtime.str()));
        QVERIFY(!elsewhere.handOverToRunning());
        QCOMPARE(raised.count(), 1);
    }

    // A window that ended without closing its socket left the file behind.
    void aSocketLeftBehindIsTakenOver() {
        TempDir runtime;
        const QString workDir = QString::fromStdString(runtime.str() + "/VELUN");
        SingleInstance first(workDir, QString::fromStdString(runtime.str()));
        QFile left(first.serverPath());
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        QVERIFY(!first.handOverToRunning());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        SingleInstance second(workDir, QString::fromStdString(runtime.str()));
        QVERIFY(second.handOverToRunning());
        QTRY_COMPARE(raised.count(), 1);
    }

    // Nowhere private to meet (no runtime folder, a relative one): every start opens its window.
    void withoutARuntimeFolderEveryStartOpens() {
        TempDir runtime;
        for (const QString& folder :
             {QString::fromStdString(runtime.str() + "/missing"), QStringLiteral("run")}) {
            SingleInstance first(QStringLiteral("/srv/VELUN"), folder);
            QVERIFY(first.serverPath().isEmpty());
            QVERIFY(!first.handOverToRunning());
            QVERIFY(!SingleInstance(QStringLiteral("/srv/VELUN"), folder).handOverToRunning());
        }
    }

    void theWindowComesBackFromMinimised() {
        QWidget window;
        window.showMinimized();
        gui::app::bringToFront(&window);
        QVERIFY(window.isVisible());
        QVERIFY(!(window.windowState() & Qt::WindowMinimized));
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
