// Start of the window application, in the order the desktop expects: identity,
// application object, window, icons, record, widget tree, event loop.
#include "gui/app/application.hpp"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <utility>

#include "build_settings.hpp"
#include "gui/app/display_check.hpp"
#include "gui/app/identity.hpp"
#include "gui/app/shown_reporter.hpp"
#include "gui/screens/main_window.hpp"
#include "gui/screens/velun_gui.hpp"

// The resources live in a static library, whose registration the linker would
// otherwise drop; Q_INIT_RESOURCE must be used outside any namespace.
static void registerCompiledInResources() { Q_INIT_RESOURCE(resources); }

namespace gui::app {

QIcon applicationIcon() {
    registerCompiledInResources();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString edge = QString::number(size);
        // Qt's own PNG reader, told the format and not to guess it: guessing
        // loads every image-format plugin installed (GIF, JPEG, ICO, ...) first.
        QImageReader reader(QString::fromUtf8(kIconResourcePrefix) + edge + QLatin1Char('x') + edge +
                                QStringLiteral("/apps/") + QString::fromUtf8(kIdentifier) +
                                QStringLiteral(".png"),
                            "png");
        reader.setAutoDetectImageFormat(false);
        // Kept as read (straight alpha): the X11 window icon wants it so, and
        // would otherwise convert every size back, for each time it is set.
        icon.addPixmap(QPixmap::fromImage(reader.read(), Qt::NoFormatConversion));
    }
    return icon;
}

void configureMainWindow(screens::MainWindow& window, const QIcon& icon) {
    window.setWindowTitle(QString::fromUtf8(kWindowTitle));
    window.setWindowIcon(icon);
    window.resize(900, 600);
}

int runWindow(int& argc, char** argv, std::function<void()> afterShown) {
    QCoreApplication::setApplicationName(QString::fromUtf8(kIdentifier));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(
        build_settings::kVersion.data(), static_cast<qsizetype>(build_settings::kVersion.size())));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kIdentifier));

    reportStartFailuresPlainly();
    QApplication application(argc, argv);
    endStartFailureReporting();

    screens::MainWindow window;
    // On X11 each change of a window's icon sends all six sizes to the X
    // server, and a window made while an icon is known gets it twice. So the
    // native window first, then its own icon, then the application's, which a
    // window with an icon of its own does not take again.
    window.winId();
    // One icon for both: each image is decoded once, not once per owner.
    const QIcon icon = applicationIcon();
    configureMainWindow(window, icon);
    QApplication::setWindowIcon(icon);

    screens::VelunGUI record(&window);
    window.setCentralWidget(record.BuildUI());

    reportWhenShown(&window);
    if (afterShown) {
        // Queued behind the first expose's own painting, so the window is on the
        // screen first; no button can be pressed before the window is there.
        whenFirstExposed(&window, [&window, afterShown = std::move(afterShown)]() mutable {
            QTimer::singleShot(0, &window, std::move(afterShown));
        });
    }
    window.show();
    return application.exec();
}

}  // namespace gui::app
