// Figures of the window's logs view under a flood: a child (this program run
// with --generate) writes numbered log lines at a fixed rate (default 50,000 a
// second for 5 s) and the view reads them as it reads docker's. Prints the
// longest gap of a 5 ms heartbeat on the event loop (the longest stall), the
// lines that reached the view, and the resident memory before, at the end and
// at its highest. Usage: bench-logs-view [RATE [SECONDS]]
// (QT_QPA_PLATFORM=offscreen is used when no display is named). Nothing is
// printed on standard output unless the child ran to its end.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/screens/logs_view.hpp"

namespace {

constexpr int kHeartbeatMs = 5;

// Writes `rate` lines a second for `seconds`, one write a millisecond, each
// line about as long as a web server's access log line.
int generate(long rate, long seconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long written = 0;
    const long total = rate * seconds;
    std::string chunk;
    while (written < total) {
        const auto due = std::min<long>(
            total, static_cast<long>(std::chrono::duration<double>(Clock::now() - start).count() * rate) + 1);
        chunk.clear();
        for (; written < due; ++written)
            chunk += "2026-12-16T16:00:00.000000000Z web-1  | 10.0.0.7 - - \"GET /api/v1/items?page=" +
                     std::to_string(written % 97) + " HTTP/1.1\" 200 1534 \"-\" \"bench\" line " +
                     std::to_string(written + 1) + "\n";
        for (std::size_t done = 0; done < chunk.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, chunk.data() + done, chunk.size() - done);
            if (n <= 0) return 1;
            done += static_cast<std::size_t>(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

double threadCpuSeconds() {
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Times each event the GUI thread handles by the CPU it spends on it: the
// stall the view itself causes, whatever else the machine runs meanwhile.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const double started = threadCpuSeconds();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        longestEventCpu = std::max(longestEventCpu, threadCpuSeconds() - started);
        return handled;
    }
    double longestEventCpu = 0;

private:
    int depth_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--generate")
        return generate(std::atol(argv[2]), std::atol(argv[3]));
    const long rate = argc > 1 ? std::atol(argv[1]) : 50'000;
    const long seconds = argc > 2 ? std::atol(argv[2]) : 5;
    if (rate <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: bench-logs-view [RATE [SECONDS]]\n");
        return 2;
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TimedApplication application(argc, argv);

    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    const std::string program(self, static_cast<std::size_t>(length));

    gui::screens::LogsView view(
        [&](const internal::docker::LogOptions&)
            -> internal::common::Result<std::vector<internal::process::ProcessSpec>> {
            return std::vector<internal::process::ProcessSpec>{
                {.argv = {program, "--generate", std::to_string(rate), std::to_string(seconds)}}};
        },
        nullptr);
    view.resize(900, 600);

    const double before = residentMiB();
    double peak = before;
    qint64 longestGap = 0;
    std::vector<qint64> gaps;
    QElapsedTimer sinceBeat;
    QTimer heartbeat;
    heartbeat.setInterval(kHeartbeatMs);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceBeat.elapsed());
        gaps.push_back(sinceBeat.elapsed());
        sinceBeat.restart();
        peak = std::max(peak, residentMiB());
    });

    QElapsedTimer clock;
    QTimer watch;
    watch.setInterval(50);
    bool ended = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString status = view.statusLabel()->text();
        if (status.startsWith(QStringLiteral("The log ended")) ||
            status.startsWith(QStringLiteral("Could not"))) {
            ended = true;
            application.quit();
        }
        if (clock.elapsed() > (seconds + 30) * 1000) application.quit();
    });

    const double cpuBefore = threadCpuSeconds();
    clock.start();
    view.show();
    sinceBeat.start();
    heartbeat.start();
    watch.start();
    application.exec();
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
    const double guiCpu = threadCpuSeconds() - cpuBefore;

    const auto& buffer = view.lines()->buffer();
    const std::uint64_t received = buffer.first() + buffer.size();
    if (!ended || view.statusLabel()->text() != QStringLiteral("The log ended.")) {
        std::fprintf(stderr, "bench-logs-view: the reading did not end well: %s\n",
                     view.statusLabel()->text().toStdString().c_str());
        return 1;
    }
    std::printf("lines written: %ld at %ld/s for %ld s\n", rate * seconds, rate, seconds);
    std::printf("lines reached the view: %llu (kept %zu, dropped %llu) in %.2f s\n",
                static_cast<unsigned long long>(received), buffer.size(),
                static_cast<unsigned long long>(buffer.dropped()), elapsed);
    std::sort(gaps.begin(), gaps.end());
    const auto over = std::count_if(gaps.begin(), gaps.end(), [](qint64 gap) { return gap > 50; });
    std::printf(
        "longest event-loop gap (5 ms heartbeat): %lld ms; 99th percentile %lld ms; %lld of %zu gaps over 50 "
        "ms\n",
        static_cast<long long>(longestGap),
        static_cast<long long>(gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100]), static_cast<long long>(over),
        gaps.size());
    // A loaded machine stalls any program: the same heartbeat with no lines at all is the yardstick.
    std::printf("GUI thread CPU: %.2f s of %.2f s; the longest single event took %.1f ms of it\n", guiCpu,
                elapsed, application.longestEventCpu * 1000.0);
    std::printf("resident memory: %.1f MiB before, %.1f MiB after, %.1f MiB at most\n", before, residentMiB(),
                peak);
    return 0;
}
