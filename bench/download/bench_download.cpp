// Measures a 1 GiB download through downloadFile against `curl -s -o` on the
// same local server: throughput of each, their ratio, and peak resident memory.
//
// The server runs in a forked process of its own, and every download runs in a
// child spawned from this small measuring process (this program re-executed
// with --download, or curl). The downloader child reports its own VmHWM from
// /proc/self/status; wait4() gives ru_maxrss for both children, which also
// counts the spawning process's pages at exec, so it is an upper bound.
//
//   bench_download [--size-mib N] [--rounds N] [--dir DIR]
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "internal/downloader/detail.hpp"
#include "internal/downloader/downloader.hpp"

extern char** environ;

namespace {

constexpr size_t kMiB = 1024 * 1024;

struct Measurement {
    double seconds = 0;
    long maxRssKiB = 0;   // wait4's ru_maxrss
    long ownHwmKiB = -1;  // the child's own VmHWM, when it reports one
    bool ok = false;
};

// One MiB of plain "KEY=value" lines, repeated to make the body: it passes the
// content check and costs the server no memory beyond this block.
std::string makeTextBlock() {
    std::string block;
    block.reserve(kMiB);
    const std::string line = "VELUN_BENCH_SETTING=abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\n";
    while (block.size() + line.size() <= kMiB) block += line;
    block.append(kMiB - block.size(), '#');
    return block;
}

// Runs the server in a forked process and gives its pid and port. Forked before
// this process starts any thread, so the child is a clean copy.
std::pair<pid_t, int> startServer(size_t totalBytes) {
    int ports[2];
    if (pipe(ports) != 0) return {-1, 0};
    const pid_t pid = fork();
    if (pid != 0) {
        close(ports[1]);
        int port = 0;
        if (read(ports[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) port = 0;
        close(ports[0]);
        return {pid, port};
    }
    close(ports[0]);
    const std::string block = makeTextBlock();
    httplib::Server server;
    server.Get("/body", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(totalBytes, "text/plain",
                                      [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                          const size_t within = offset % kMiB;
                                          return sink.write(block.data() + within, std::min(length, kMiB - within));
                                      });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (write(ports[1], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
    close(ports[1]);
    server.listen_after_bind();
    _exit(0);
}

long ownPeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

Measurement runChild(const std::vector<std::string>& argv, const std::string& reportFile = {}) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::cout.flush();

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return {};
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();

    Measurement measured{std::chrono::duration<double>(end - start).count(), usage.ru_maxrss, -1,
                         WIFEXITED(status) && WEXITSTATUS(status) == 0};
    if (!reportFile.empty()) {
        std::ifstream report(reportFile);
        report >> measured.ownHwmKiB;
    }
    return measured;
}

int downloadInChild(const std::string& url, const std::string& destination, const std::string& reportFile) {
    internal::downloader::initialize();
    auto result = internal::downloader::downloadFile(url, destination, false);
    if (!result) {
        std::cerr << "download failed: " << result.error().message() << "\n";
        return 1;
    }
    std::ofstream(reportFile) << ownPeakRssKiB() << "\n";
    return 0;
}

uintmax_t sizeOf(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

double mibPerSecond(size_t bytes, double seconds) { return static_cast<double>(bytes) / kMiB / seconds; }

void report(const char* label, const Measurement& m, size_t bytes) {
    std::printf("  %-13s %8.3f s  %9.1f MiB/s  ru_maxrss %6.1f MiB", label, m.seconds, mibPerSecond(bytes, m.seconds),
                m.maxRssKiB / 1024.0);
    if (m.ownHwmKiB >= 0) std::printf("  own VmHWM %6.1f MiB", m.ownHwmKiB / 1024.0);
    std::printf("%s\n", m.ok ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--download") == 0) return downloadInChild(argv[2], argv[3], argv[4]);

    size_t sizeMiB = 1024;
    int rounds = 3;
    std::filesystem::path workDir = std::filesystem::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--size-mib") sizeMiB = std::stoul(argv[i + 1]);
        else if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (option == "--dir") workDir = argv[i + 1];
    }
    const size_t totalBytes = sizeMiB * kMiB;

    std::string pattern = (workDir / "velun-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const auto [serverPid, port] = startServer(totalBytes);
    if (serverPid < 0 || port <= 0) {
        std::fprintf(stderr, "cannot start the local server\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/body";
    const std::string ourFile = (dir / "downloader.out").string();
    const std::string curlFile = (dir / "curl.out").string();
    const std::string reportFile = (dir / "downloader.rss").string();

    std::printf("Download of %zu MiB from %s into %s\n", sizeMiB, url.c_str(), dir.c_str());
    std::vector<double> oursSeconds, curlSeconds;
    long peakOurs = 0;
    bool allOk = true;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("Round %d\n", round);
        Measurement ours = runChild({"/proc/self/exe", "--download", url, ourFile, reportFile}, reportFile);
        ours.ok = ours.ok && sizeOf(ourFile) == totalBytes;
        std::filesystem::remove(ourFile);
        Measurement curl = runChild({"curl", "-s", "-o", curlFile, url});
        curl.ok = curl.ok && sizeOf(curlFile) == totalBytes;
        std::filesystem::remove(curlFile);

        report("downloadFile", ours, totalBytes);
        report("curl -o", curl, totalBytes);
        allOk = allOk && ours.ok && curl.ok;
        peakOurs = std::max({peakOurs, ours.ownHwmKiB, ours.maxRssKiB});
        oursSeconds.push_back(ours.seconds);
        curlSeconds.push_back(curl.seconds);
    }

    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    std::filesystem::remove_all(dir);

    // The disk's write-back makes single rounds swing widely on this machine;
    // both the median and the best round are shown so neither flatters.
    const auto summarise = [&](const char* label, std::vector<double> ours, std::vector<double> theirs) {
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        const double oursTime = label[0] == 'M' ? ours[ours.size() / 2] : ours.front();
        const double curlTime = label[0] == 'M' ? theirs[theirs.size() / 2] : theirs.front();
        const double oursRate = mibPerSecond(totalBytes, oursTime);
        const double curlRate = mibPerSecond(totalBytes, curlTime);
        std::printf("%s of %d rounds\n", label, rounds);
        std::printf("  downloadFile  %9.1f MiB/s\n  curl -o       %9.1f MiB/s\n", oursRate, curlRate);
        std::printf("  ratio         %9.1f %%  (goal: at least 80 %%)\n", 100.0 * oursRate / curlRate);
    };
    summarise("Median", oursSeconds, curlSeconds);
    summarise("Best", oursSeconds, curlSeconds);
    std::printf("  peak RSS      %9.1f MiB  (downloading process, larger of its VmHWM and ru_maxrss over all rounds;"
                " goal: under 64 MiB)\n",
                peakOurs / 1024.0);
    return allOk ? 0 : 1;
}
