// Figures of the Container Status tab, on a stand-in engine (a `docker` script
// whose `events` is a FIFO this program writes into, whose container list is a
// file, and whose `stats` answers one line, its figure new each time, and
// notes each call): the time from a container's change being announced to the
// table showing it (median of 20), and the CPU the window uses over 10 s while nothing changes, once with the
// Control Panel in front (the table out of sight: no `docker stats` may run)
// and once with the table shown (a sample every 5 s), each with the number of
// samples taken and the CPU of the stand-in's children apart.
// Usage: bench-gui-status-figures (QT_QPA_PLATFORM=offscreen is used when no
// display is named).
// Nothing is printed unless every step worked: a window whose watcher died
// would be idle too, so the table must still follow a change after the idle
// period for its CPU figure to count.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/app/application.hpp"
#include "gui/live/live_status.hpp"
#include "gui/screens/container_table.hpp"
#include "gui/screens/main_window.hpp"
#include "gui/screens/status_view.hpp"
#include "gui/screens/velun_gui.hpp"
#include "internal/config/config.hpp"

namespace {

namespace fs = std::filesystem;

fs::path scratchDir;  // removed when the run gives up

// Exits with the reason: a figure from a broken set-up would mean nothing.
[[noreturn]] void giveUp(const std::string& why) {
    std::fprintf(stderr, "FAILED, no figures: %s\n", why.c_str());
    std::error_code ignored;
    if (!scratchDir.empty()) fs::remove_all(scratchDir, ignored);
    std::exit(1);
}

void writeFile(const fs::path& path, const std::string& text) {
    const fs::path staged = path.string() + ".new";
    std::ofstream out(staged);
    out << text;
    out.close();
    if (!out) giveUp("cannot write " + staged.string());
    std::error_code error;
    fs::rename(staged, path, error);  // the list is never read half written
    if (error) giveUp("cannot rename " + staged.string() + ": " + error.message());
}

std::string listing(const char* state) {
    return std::string(R"({"Image":"velun/app:latest","Labels":"com.docker.compose.service=app",)") +
           R"("Names":"velun-app-1","Ports":"","State":")" + state + R"(","Status":"Up 1 second"})" + "\n";
}

struct CpuTicks {
    long own = 0;       // user plus system time of this process, every thread of it
    long children = 0;  // the same of the children it has reaped (the stand-in docker)
};

// This process's CPU time, in clock ticks.
CpuTicks cpuTicks() {
    std::ifstream stat("/proc/self/stat");
    std::string field;
    CpuTicks ticks;
    // The name in field 2 has no blank in it here ("bench-gui-statu").
    for (int i = 1; i <= 17 && stat >> field; ++i) {
        if (i == 14 || i == 15) ticks.own += std::stol(field);
        if (i == 16 || i == 17) ticks.children += std::stol(field);
    }
    return ticks;
}

long lineCount(const fs::path& file) {
    std::ifstream in(file);
    long lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

long ms(long ticks) { return ticks * 1000 / sysconf(_SC_CLK_TCK); }

// Runs the event loop until `done` holds or `timeoutMs` passes; false on timeout.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    char pattern[] = "/tmp/velun-status-bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) giveUp(std::string("mkdtemp: ") + std::strerror(errno));
    const fs::path scratch = pattern;
    scratchDir = scratch;
    const fs::path bin = scratch / "bin", work = scratch / "VELUN", list = scratch / "listing.json",
                   events = scratch / "events";
    fs::create_directories(bin);
    fs::create_directories(work / "ZiruRuvez");
    if (mkfifo(events.c_str(), 0600) != 0) giveUp("mkfifo " + events.string() + ": " + std::strerror(errno));
    writeFile(list, listing("running"));
    const fs::path samples = scratch / "stats-calls";
    std::ofstream(bin / "docker")
        << "#!/bin/bash\ncase \" $* \" in\n"
        << "  \" events \"*) exec cat '" << events.string() << "';;\n"
        << "  *\" ps \"*) cat '" << list.string() << "';;\n"
        << "  \" stats \"*) echo \"$EPOCHREALTIME\" >>'" << samples.string()
        << "'\n"
        // A figure that changes at each sample, so that the cell is drawn anew each time.
        << "    printf '{\"CPUPerc\":\"0.%02d%%\",\"MemUsage\":\"12.3MiB / "
           "1.9GiB\",\"Name\":\"velun-app-1\"}\\n'"
           " $((RANDOM % 100));;\n"
        << "esac\n";
    fs::permissions(bin / "docker", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    if (auto saved = internal::config::SaveConfig(
            work.string(), {(work / "ZiruRuvez").string(), "velun.example", "127.0.0.1", "latest", "native"});
        !saved) {
        giveUp("cannot save the record: " + saved.error().message());
    }
    // Held open for writing (and reading, so opening never blocks) for the whole run.
    const int feed = open(events.c_str(), O_RDWR);
    if (feed < 0) giveUp("open " + events.string() + ": " + std::strerror(errno));

    QApplication application(argc, argv);
    gui::screens::MainWindow window;
    gui::app::configureMainWindow(window);
    workflows::Settings settings = workflows::defaultSettings();
    settings.workDir = work.string();
    {
        gui::screens::VelunGUI gui(&window, settings);
        window.setCentralWidget(gui.BuildUI());
        gui.tabs()->setCurrentWidget(gui.statusView());
        window.show();
        const QTableWidget* table = gui.statusView()->table();
        const auto stateShown = [table] {
            return table->rowCount() == 1 ? table->item(0, 3)->text() : QString();
        };
        if (!waitFor([&] { return stateShown() == QStringLiteral("running"); }, 20000))
            giveUp("the table never showed the container");

        std::vector<double> latencies;
        const char* states[] = {"exited", "running"};
        const std::string event =
            R"({"Type":"container","Action":"die","Actor":{"ID":"3f1c","Attributes":{"name":"velun-app-1"}}})"
            "\n";
        // Announces a change to `state`; the milliseconds until the table shows it.
        const auto change = [&](const char* state) {
            writeFile(list, listing(state));
            QElapsedTimer sinceEvent;
            sinceEvent.start();
            if (write(feed, event.data(), event.size()) != static_cast<ssize_t>(event.size()))
                giveUp("cannot announce an event");
            if (!waitFor([&] { return stateShown() == QString::fromUtf8(state); }, 10000))
                giveUp(std::string("the table did not follow a change to ") + state + " after " +
                       std::to_string(latencies.size()) + " changes");
            return static_cast<double>(sinceEvent.nsecsElapsed()) / 1e6;
        };
        for (int round = 0; round < 20; ++round) latencies.push_back(change(states[round % 2]));
        std::sort(latencies.begin(), latencies.end());

        if (!waitFor([table] { return table->item(0, 7) != nullptr && !table->item(0, 7)->text().isEmpty(); },
                     10000))
            giveUp("the table never showed the container's figures");

        struct Idle {
            CpuTicks used;
            long samples = 0;
        };
        // Ten seconds in which nothing changes, with `page` in front.
        const auto idleWith = [&](QWidget* page) {
            gui.tabs()->setCurrentWidget(page);
            waitFor([] { return false; }, 2000);
            const CpuTicks before = cpuTicks();
            const long samplesBefore = lineCount(samples);
            // A loop of its own: ending the application's would start its shutdown.
            QEventLoop idleLoop;
            QTimer::singleShot(10000, &idleLoop, &QEventLoop::quit);
            idleLoop.exec();
            const CpuTicks after = cpuTicks();
            return Idle{{after.own - before.own, after.children - before.children},
                        lineCount(samples) - samplesBefore};
        };
        const Idle panel = idleWith(gui.tabs()->widget(0));
        const Idle shown = idleWith(gui.statusView());
        change("exited");  // still watching: the quiet was idleness, not a dead watcher

        std::printf(
            "change announced to table updated (median of 20): %.1f ms (min %.1f, max %.1f);"
            " of it %d ms is the pause that gathers a burst of events\n",
            (latencies[9] + latencies[10]) / 2, latencies.front(), latencies.back(),
            gui::live::LiveStatus::kGatherMs);
        for (const auto& [page, idle] :
             {std::pair{"the Control Panel", panel}, {"the Container Status tab", shown}})
            std::printf(
                "CPU over 10 idle seconds with %s shown: %ld ticks (%ld ms); docker stats samples: %ld;"
                " the stand-in docker's own CPU: %ld ms\n",
                page, idle.used.own, ms(idle.used.own), idle.samples, ms(idle.used.children));
    }
    close(feed);
    fs::remove_all(scratch);
    return 0;
}
