// Not a test: drives the real window through an install on a real X display
// (fake Docker and GitHub, private /etc/hosts) and saves a picture of the whole
// screen at each stage, for a person to look at. See README, "Development".
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "fake_world.hpp"
#include "gui/app/application.hpp"
#include "gui/live/live_status.hpp"
#include "gui/screens/busy_dialog.hpp"
#include "gui/screens/container_table.hpp"
#include "gui/screens/logs_view.hpp"
#include "gui/screens/task_output_view.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/environment.hpp"
#include "internal/downloader/downloader.hpp"
#include "support/private_etc.hpp"

namespace {

// Checks the arguments and the private /etc, sets up a FakeWorld with a scripted docker command,
// and then clicks its way through the window, calling shoot() after each step. The stages build on
// each other: each picture shows the state that the clicks and scripts before it left behind, so
// they cannot be reordered freely. To show another engine state, the docker script is replaced and
// the live status refreshed. shoot() reads the output directory from this variable, so main()
// fills it before the first picture.
QString outputDir;

// Grabs the whole screen (window id 0) and not just the main window, so that dialogs, which are
// windows of their own, are in the picture. The path is printed for the person who runs the tour.
void shoot(const char* name) {
    QTest::qWait(400);  // let the busy bar move and the dialogs settle
    const QString path = outputDir + "/" + name + ".png";
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
}

// Waits (a few seconds at most) until a dialog of that name is open.
void waitForDialog(const QString& objectName) {
    for (int i = 0; i < 100 && gui_tests::visibleDialogs(objectName).isEmpty(); ++i) QTest::qWait(50);
}

// Endings that once said two things at once, each now one: a start whose
// platform is not ready, an update with nothing new, an address no browser opened.
void showOneOutcomeEach(gui_tests::FakeWorld& world, gui_tests::Window& w,
                        const std::filesystem::path& listing) {
    const std::string before = test_support::readFile(listing);
    test_support::writeFile(
        listing,
        R"J({"Image":"postgres:16","Labels":"com.docker.compose.service=db","Names":"velun-db-1","Ports":"",)J"
        R"J("State":"running","Status":"Up 3 seconds (unhealthy)"})J"
        "\n");
    w.gui.manager().setWaitTimeout(1);
    w.gui.buttons()->startButton()->click();
    gui_tests::waitUntilSettled(w.gui);
    shoot("7b-start-not-ready");
    gui_tests::closeAllDialogs();
    test_support::writeFile(listing, before);

    w.gui.buttons()->updateButton()->click();
    waitForDialog(QStringLiteral("confirmDialog"));
    shoot("7c-update-up-to-date");
    gui_tests::answerConfirmation(false);
    gui_tests::waitUntilSettled(w.gui);

    for (const char* launcher : {"xdg-open", "sensible-browser", "x-www-browser", "firefox"})
        world.fakes.addRule(launcher, "*", 3);
    w.gui.buttons()->openBrowserButton()->click();
    gui_tests::waitUntilSettled(w.gui);
    shoot("7d-open-no-browser");
    gui_tests::closeAllDialogs();
}

// The questions before what cannot be taken back: Install over an
// installation, then Remove's confirmation and its backup question (cancelled,
// so the installation stays for the stages after).
void showTheQuestionsBeforeReplacingOrRemoving(gui_tests::Window& w) {
    w.gui.buttons()->installButton()->click();
    waitForDialog(QStringLiteral("confirmDialog"));
    shoot("7e-install-again");
    gui_tests::answerConfirmation(false);
    gui_tests::waitUntilSettled(w.gui);

    w.gui.buttons()->removeButton()->click();
    waitForDialog(QStringLiteral("confirmDialog"));
    shoot("7f-confirm-removal");
    gui_tests::answerConfirmation(true);
    waitForDialog(QStringLiteral("chooseDialog"));
    shoot("7g-back-up-first");
    for (QDialog* dialog : gui_tests::visibleDialogs(QStringLiteral("chooseDialog")))
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) box->button(QMessageBox::Cancel)->click();
    gui_tests::waitUntilSettled(w.gui);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string_view(argv[2]) == "dark")) {
        std::fprintf(stderr, "usage: with-private-hosts.sh %s OUTPUT_DIR [dark] (on an X display)\n",
                     argv[0]);
        return 2;
    }
    if (auto problem = test_support::privateEtcProblem()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setWindowIcon(gui::app::applicationIcon());
    if (argc == 3) {
        QApplication::setPalette(gui_tests::darkPalette());
    }
    outputDir = QString::fromLocal8Bit(argv[1]);
    internal::downloader::initialize();

    gui_tests::FakeWorld world;
    // Compose prints as it works and waits for release(); the list shows two containers,
    // one running and a finished one-shot, so that the wait for readiness ends at once.
    const auto listing = world.home / "listing.json";
    test_support::writeFile(
        listing,
        R"J({"Image":"velun/app:latest","Labels":"com.docker.compose.service=app","Names":"velun-app-1",)J"
        R"J("Ports":"0.0.0.0:8080->80/tcp, :::8080->80/tcp, 0.0.0.0:8443->443/tcp, :::8443->443/tcp",)J"
        R"J("State":"running","Status":"Up 2 minutes (healthy)"})J"
        "\n"
        R"J({"Image":"postgres:16","Labels":"com.docker.compose.service=db","Names":"velun-db-1","Ports":"",)J"
        R"J("State":"exited","Status":"Exited (0) 5 seconds ago"})J"
        "\n");
    world.scriptDocker(
        "*\" up \"*)\n"
        "  for s in db minio app; do echo \" Container velun-$s-1  Creating\"; sleep 0.1;"
        " echo \" Container velun-$s-1  Created\"; done\n"
        "  echo ' Container velun-app-1  Starting'\n"
        "  for ((i = 0; i < 600; i++)); do [ -e '" +
        world.releaseFile().string() +
        "' ] && break; sleep 0.05; done;;\n"
        "*\" ps \"*) cat '" +
        listing.string() +
        "';;\n"
        "*\" stats \"*) echo '{\"Name\":\"velun-app-1\",\"CPUPerc\":\"0.42%\","
        "\"MemUsage\":\"41.2MiB / 1.9GiB\"}';;\n");
    gui_tests::Window w(gui_tests::settingsIn(world.workDir()));
    world.prepare(w, /*superuser=*/false);
    w.window.findChild<QCheckBox*>(QStringLiteral("verboseCheck"))->click();
    w.window.move(0, 0);
    if (!QTest::qWaitForWindowExposed(&w.window)) std::fprintf(stderr, "the window was not shown\n");
    shoot("1-not-installed");

    // A whole address typed as the base domain: marked as typed, refused before anything is made.
    auto* baseUrl = w.window.findChild<QLineEdit*>(QStringLiteral("baseUrlEntry"));
    const QString domain = baseUrl->text();
    baseUrl->setText(QStringLiteral("https://tour.test/"));
    shoot("1b-base-url-marked");
    w.gui.buttons()->installButton()->click();
    waitForDialog(QStringLiteral("errorDialog"));
    shoot("1c-install-refused");
    gui_tests::closeAllDialogs();
    baseUrl->setText(domain);

    w.gui.buttons()->installButton()->click();
    shoot("2-confirmation");
    gui_tests::answerConfirmation(true);
    shoot("3-busy");
    for (QDialog* dialog : gui_tests::visibleDialogs(QStringLiteral("busyDialog"))) {
        static_cast<gui::screens::BusyDialog*>(dialog)->detailsToggle()->click();
    }
    shoot("3b-busy-details");
    world.release();
    gui_tests::waitUntilSettled(w.gui);
    shoot("4-complete");
    gui_tests::closeAllDialogs();
    shoot("5-control-panel");
    static_cast<QTabWidget*>(w.window.centralWidget())->setCurrentIndex(1);
    shoot("6-container-status");
    // A row's menu, as the menu key opens it.
    w.gui.statusView()->table()->setCurrentCell(0, 0);
    w.gui.statusView()->table()->openMenu(0);
    shoot("6a-container-menu");
    if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    static_cast<QTabWidget*>(w.window.centralWidget())->setCurrentIndex(2);
    shoot("6b-task-output");
    // The logs with a filter typed, so that its clear button shows.
    w.gui.tabs()->setCurrentWidget(w.gui.logsView());
    w.gui.logsView()->filterBox()->setText(QStringLiteral("app"));
    shoot("6c-logs-filtered");
    w.gui.logsView()->filterBox()->clear();
    // The doctor's report, with its Copy and Save Bundle.
    w.gui.tabs()->setCurrentIndex(0);
    w.gui.buttons()->diagnosticsButton()->click();
    gui_tests::waitUntilSettled(w.gui);
    QTest::qWaitFor([] { return !gui_tests::visibleDialogs(QStringLiteral("diagnosticsDialog")).isEmpty(); },
                    20000);
    shoot("6d-diagnostics");
    gui_tests::closeAllDialogs();
    static_cast<QTabWidget*>(w.window.centralWidget())->setCurrentIndex(0);
    const QSize fullSize = w.window.size();
    w.window.resize(620, 460);
    shoot("7-small-window");
    w.window.resize(fullSize);
    showOneOutcomeEach(world, w, listing);
    showTheQuestionsBeforeReplacingOrRemoving(w);
    // The engine goes away.
    world.scriptDocker(
        "*) echo 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock."
        " Is the docker daemon running?' >&2; exit 1;;\n");
    static_cast<QTabWidget*>(w.window.centralWidget())->setCurrentIndex(1);
    w.gui.liveStatus()->refresh();
    QTest::qWait(1500);
    shoot("8-engine-gone");
    // The same installation recorded as a Swarm stack: its tasks, with their replicas and nodes.
    auto record = internal::config::LoadConfig(world.workDir());
    if (record) {
        record->DockerContext = "swarm";
        (void)internal::config::SaveConfig(world.workDir(), *record);
    }
    // As loading that record would have set it.
    internal::docker::setDockerContextVariable("swarm");
    world.scriptDocker(
        "*\" stack services \"*) echo "
        "'{\"Image\":\"velun/app:latest\",\"Mode\":\"replicated\",\"Name\":\"velun_app\","
        "\"Ports\":\"*:8080->80/tcp\",\"Replicas\":\"2/2\"}';;\n"
        "*\" service ps \"*) echo '{\"CurrentState\":\"Running 3 minutes ago\",\"DesiredState\":\"Running\","
        "\"Error\":\"\",\"Name\":\"velun_app.1\",\"Node\":\"manager-1\"}';"
        " echo '{\"CurrentState\":\"Running 3 minutes ago\",\"DesiredState\":\"Running\","
        "\"Error\":\"\",\"Name\":\"velun_app.2\",\"Node\":\"worker-2\"}';;\n"
        "*\" compose \"*) exit 1;;\n");
    w.gui.liveStatus()->refresh();
    QTest::qWait(1500);
    shoot("9-swarm-stack");
    return 0;
}
