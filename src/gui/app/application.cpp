// Start of the window application, in the order the desktop expects: identity,
// application object, window, icons, record, widget tree, event loop.
#include "gui/app/application.hpp"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QThread>
#include <QTimer>
#include <future>
#include <iostream>
#include <utility>

#include "build_settings.hpp"
#include "gui/app/command_line.hpp"
#include "gui/app/display_check.hpp"
#include "gui/app/icon_images.hpp"
#include "gui/app/identity.hpp"
#include "gui/app/shown_reporter.hpp"
#include "gui/app/single_instance.hpp"
#include "gui/screens/main_window.hpp"
#include "gui/screens/velun_gui.hpp"
#include "internal/common/printable.hpp"

namespace gui::app {

namespace {

// One icon of all the sizes; each image is made a pixmap once.
QIcon iconOf(const QList<QImage>& images) {
    QIcon icon;
    for (const QImage& image : images) {
        // Kept as read (straight alpha): the X11 window icon wants it so, and
        // would otherwise convert every size back, for each time it is set.
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
    }
    return icon;
}

}  // namespace

QIcon applicationIcon() { return iconOf(decodeIconImages()); }

QSize firstWindowSize(const QRect& available) {
    // Room for the frame the window manager draws around the content, which
    // is not known before the window is mapped: a title bar and borders.
    constexpr QSize kFrameAllowance{16, 48};
    if (!available.isValid()) return kFirstWindowSize;
    return kFirstWindowSize.boundedTo(available.size() - kFrameAllowance).expandedTo(QSize(1, 1));
}

void configureMainWindow(screens::MainWindow& window, const QIcon& icon) {
    window.setWindowTitle(QString::fromUtf8(kWindowTitle));
    window.setWindowIcon(icon);
    // A scale factor of 2 on a 1920 x 1080 screen leaves 960 x 540 of these pixels.
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    window.resize(firstWindowSize(screen != nullptr ? screen->availableGeometry() : QRect()));
}

int runWindow(int& argc, char** argv, std::function<void()> afterShown) {
    QCoreApplication::setApplicationName(QString::fromUtf8(kIdentifier));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(
        build_settings::kVersion.data(), static_cast<qsizetype>(build_settings::kVersion.size())));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kIdentifier));

    // Decoded meanwhile on a thread of its own: the application object spends
    // its time waiting for the display server and loading Qt's plugins. Qt
    // takes the first thread that asks for its thread data as the main one:
    // this thread asks before the other starts.
    QThread::currentThread();
    auto iconImages = std::async(std::launch::async, decodeIconImages);
    reportStartFailuresPlainly();
    QApplication application(argc, argv);
    endStartFailureReporting();
    // What Qt took as its own options is gone from argv now; the rest is a mistake.
    if (const auto refused = refuseUnknownArguments(argc, argv, std::cerr)) return *refused;
    // The window works on the default working directory; one is open there already.
    const QString workDir = QString::fromStdString(workflows::defaultSettings().workDir);
    SingleInstance instance(workDir);
    if (instance.handOverToRunning()) {
        std::cout << kWindowTitle << " is already open for "
                  << internal::common::printable(workDir.toStdString())
                  << "; that window was brought to the front.\n";
        return 0;
    }

    screens::MainWindow window;
    // On X11 each change of a window's icon sends all six sizes to the X
    // server, and a window made while an icon is known gets it twice. So the
    // native window first, then its own icon, then the application's, which a
    // window with an icon of its own does not take again.
    window.winId();
    // One icon for both: each image is decoded once, not once per owner.
    const QIcon icon = iconOf(iconImages.get());
    configureMainWindow(window, icon);
    QApplication::setWindowIcon(icon);

    screens::VelunGUI record(&window);
    window.setCentralWidget(record.BuildUI());

    QObject::connect(&instance, &SingleInstance::raiseRequested, &window,
                     [&window] { bringToFront(&window); });
    reportWhenShown(&window);
    // Queued behind the first expose's own painting, so the window is on the
    // screen first: then the parts of the pages behind, then the caller's
    // work (no button can be pressed before the window is there).
    whenFirstExposed(&window, [&window, &record, afterShown = std::move(afterShown)]() mutable {
        QTimer::singleShot(0, &record, [&record] { record.CompleteUI(); });
        if (afterShown) QTimer::singleShot(0, &window, std::move(afterShown));
    });
    window.show();
    return application.exec();
}

}  // namespace gui::app
