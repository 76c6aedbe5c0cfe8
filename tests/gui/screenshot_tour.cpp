// Not a test: drives the real window through an install on a real X display
// (fake Docker and GitHub, private /etc/hosts) and saves a picture of the whole
// screen at each stage, for a person to look at. See README, "Development".
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "fake_world.hpp"
#include "gui/app/application.hpp"
#include "internal/downloader/downloader.hpp"
#include "support/private_etc.hpp"

namespace {

QString outputDir;

void shoot(const char* name) {
    QTest::qWait(400);  // let the busy bar move and the dialogs settle
    const QString path = outputDir + "/" + name + ".png";
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: with-private-hosts.sh %s OUTPUT_DIR (on an X display)\n", argv[0]);
        return 2;
    }
    if (auto problem = test_support::privateEtcProblem()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setWindowIcon(gui::app::applicationIcon());
    outputDir = QString::fromLocal8Bit(argv[1]);
    internal::downloader::initialize();

    gui_tests::FakeWorld world;
    world.holdDocker();
    gui_tests::Window w(gui_tests::settingsIn(world.workDir()));
    world.prepare(w, /*superuser=*/false);
    w.window.move(0, 0);
    if (!QTest::qWaitForWindowExposed(&w.window)) std::fprintf(stderr, "the window was not shown\n");
    shoot("1-not-installed");

    w.gui.buttons()->installButton()->click();
    shoot("2-confirmation");
    gui_tests::answerConfirmation(true);
    shoot("3-busy");
    world.release();
    gui_tests::waitUntilSettled(w.gui);
    shoot("4-complete");
    gui_tests::closeAllDialogs();
    shoot("5-control-panel");
    static_cast<QTabWidget*>(w.window.centralWidget())->setCurrentIndex(1);
    shoot("6-container-status");
    static_cast<QTabWidget*>(w.window.centralWidget())->setCurrentIndex(0);
    w.window.resize(620, 460);
    shoot("7-small-window");
    return 0;
}
