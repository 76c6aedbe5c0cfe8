// Measures downloadFile against `curl -o` on the same local server: the
// throughput of each, their ratio, and the downloading process's peak memory.
//
// One file may be at most the downloader's cap (build_settings::kDownloadMaxBytes),
// so a round moves its volume as several files of up to that size, each into a
// file of its own. downloadFile leaves every file synced to disk before it
// returns and curl does not, so curl is timed twice: as it is, and followed by
// `sync` on its files (an fsync of each), which is the like-for-like figure.
//
// The server runs in a forked process of its own, and every download runs in a
// child spawned from this small measuring process (this program re-executed
// with --download, or curl). The downloader child reports its own VmHWM from
// /proc/self/status; wait4() gives ru_maxrss for both children, which also
// counts the spawning process's pages at exec, so it is an upper bound.
//
// A figure is printed only for a round in which every file arrived whole on
// both sides; the first failure ends the run with its reason and status 1.
//
//   bench_download [--file-mib N] [--files N] [--rounds N] [--dir DIR]
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.hpp"
#include "internal/downloader/detail.hpp"
#include "internal/downloader/downloader.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kCapBytes = static_cast<size_t>(build_settings::kDownloadMaxBytes);

struct Measurement {
    double seconds = 0;
    long maxRssKiB = 0;   // wait4's ru_maxrss
    long ownHwmKiB = -1;  // the child's own VmHWM, when it reports one
    std::string failure;  // empty when the child ran and exited with 0
};

struct Options {
    size_t fileBytes = std::min<size_t>(kCapBytes, 32 * kMiB);
    size_t files = 32;
    int rounds = 3;
    fs::path dir = fs::temp_directory_path();
};

// One MiB of plain "KEY=value" lines, repeated to make the body: it passes the
// content check and costs the server no memory beyond this block.
std::string makeTextBlock() {
    std::string block;
    block.reserve(kMiB);
    const std::string line =
        "VELUN_BENCH_SETTING=abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\n";
    while (block.size() + line.size() <= kMiB) block += line;
    block.append(kMiB - block.size(), '#');
    return block;
}

// Runs the server in a forked process and gives its pid and port. Forked before
// this process starts any thread, so the child is a clean copy.
std::pair<pid_t, int> startServer(size_t fileBytes) {
    int ports[2];
    if (pipe(ports) != 0) return {-1, 0};
    const pid_t pid = fork();
    if (pid < 0) return {-1, 0};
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
        response.set_content_provider(
            fileBytes, "text/plain", [&](size_t offset, size_t length, httplib::DataSink& sink) {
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

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "stopped";
}

Measurement runChild(const std::vector<std::string>& argv, const std::string& reportFile = {}) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::cout.flush();
    std::fflush(stdout);

    Measurement measured;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); error != 0) {
        measured.failure = "cannot start " + argv[0] + ": " + std::strerror(error);
        return measured;
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) {
        measured.failure = "cannot wait for " + argv[0] + ": " + std::strerror(errno);
        return measured;
    }
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.maxRssKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        measured.failure = argv[0] + " ended with " + describeStatus(status);
    if (!reportFile.empty() && measured.failure.empty()) {
        std::ifstream report(reportFile);
        if (!(report >> measured.ownHwmKiB)) measured.failure = "the downloader reported no peak memory";
    }
    return measured;
}

std::vector<std::string> filesOf(const fs::path& dir, const std::string& prefix, size_t count) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) paths.push_back((dir / (prefix + std::to_string(i))).string());
    return paths;
}

// The files a run left: every one there and exactly `bytes` long, or the first
// that is not, described.
std::string checkFiles(const std::vector<std::string>& paths, size_t bytes) {
    for (const std::string& path : paths) {
        std::error_code error;
        const uintmax_t size = fs::file_size(path, error);
        if (error) return path + ": " + error.message();
        if (size != bytes) return path + ": " + std::to_string(size) + " bytes, not " + std::to_string(bytes);
    }
    return {};
}

void removeFiles(const std::vector<std::string>& paths) {
    std::error_code ignored;
    for (const std::string& path : paths) fs::remove(path, ignored);
}

// The child side: downloads `count` files one after another, as an installation does.
int downloadInChild(const std::string& url, const std::string& dir, const std::string& countText,
                    const std::string& reportFile) {
    size_t count = 0;
    if (std::from_chars(countText.data(), countText.data() + countText.size(), count).ec != std::errc{})
        return 2;
    internal::downloader::initialize();
    for (const std::string& destination : filesOf(dir, "ours-", count)) {
        auto result = internal::downloader::downloadFile(url, destination, false);
        if (!result) {
            std::cerr << "download into " << destination << " failed: " << result.error().message() << "\n";
            return 1;
        }
    }
    std::ofstream(reportFile) << ownPeakRssKiB() << "\n";
    return 0;
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", argv[i]);
            return std::nullopt;
        }
        if (option == "--dir") {
            options.dir = argv[i + 1];
            continue;
        }
        if (option != "--file-mib" && option != "--files" && option != "--rounds") {
            std::fprintf(stderr, "unknown option %s (--file-mib, --files, --rounds, --dir)\n", argv[i]);
            return std::nullopt;
        }
        const std::optional<size_t> number = parseNumber<size_t>(argv[i + 1]);
        if (!number || *number > 100'000) {
            std::fprintf(stderr, "%s wants a whole number from 1 to 100000, not \"%s\"\n", argv[i],
                         argv[i + 1]);
            return std::nullopt;
        }
        if (option == "--file-mib") options.fileBytes = *number * kMiB;
        if (option == "--files") options.files = *number;
        if (option == "--rounds") options.rounds = static_cast<int>(*number);
    }
    // The downloader refuses a larger file outright; timing that refusal would
    // say nothing about downloading.
    if (options.fileBytes > kCapBytes) {
        std::fprintf(
            stderr,
            "--file-mib %zu is above the downloader's cap of %zu MiB a file; use more files instead\n",
            options.fileBytes / kMiB, kCapBytes / kMiB);
        return std::nullopt;
    }
    return options;
}

double mibPerSecond(size_t bytes, double seconds) { return static_cast<double>(bytes) / kMiB / seconds; }

struct Round {
    Measurement ours, curl, sync;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--download") == 0)
        return downloadInChild(argv[2], argv[3], argv[4], argv[5]);

    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) return 2;
    const size_t fileBytes = options->fileBytes;
    const size_t totalBytes = fileBytes * options->files;

    std::string pattern = (options->dir / "velun-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const auto [serverPid, port] = startServer(fileBytes);
    if (serverPid < 0 || port <= 0) {
        std::fprintf(stderr, "cannot start the local server\n");
        fs::remove_all(dir);
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/body";
    const std::string reportFile = (dir / "downloader.rss").string();
    const std::vector<std::string> ourFiles = filesOf(dir, "ours-", options->files);
    const std::vector<std::string> curlFiles = filesOf(dir, "curl-", options->files);

    std::vector<std::string> curlCommand{"curl", "--silent", "--show-error", "--fail"};
    for (const std::string& file : curlFiles) curlCommand.insert(curlCommand.end(), {"-o", file, url});
    std::vector<std::string> syncCommand{"sync"};
    syncCommand.insert(syncCommand.end(), curlFiles.begin(), curlFiles.end());

    std::printf(
        "Download of %zu files of %.1f MiB (%.1f MiB a round; the cap is %zu MiB a file) from %s into %s\n",
        options->files, static_cast<double>(fileBytes) / kMiB, static_cast<double>(totalBytes) / kMiB,
        kCapBytes / kMiB, url.c_str(), dir.c_str());
    std::vector<Round> rounds;
    std::string failure;
    for (int number = 1; number <= options->rounds && failure.empty(); ++number) {
        Round round;
        round.ours = runChild(
            {"/proc/self/exe", "--download", url, dir.string(), std::to_string(options->files), reportFile},
            reportFile);
        if (round.ours.failure.empty()) round.ours.failure = checkFiles(ourFiles, fileBytes);
        removeFiles(ourFiles);
        if (!round.ours.failure.empty()) {
            failure = "round " + std::to_string(number) + ", downloadFile: " + round.ours.failure;
            break;
        }
        round.curl = runChild(curlCommand);
        if (round.curl.failure.empty()) round.curl.failure = checkFiles(curlFiles, fileBytes);
        if (round.curl.failure.empty()) round.sync = runChild(syncCommand);
        removeFiles(curlFiles);
        if (!round.curl.failure.empty() || !round.sync.failure.empty()) {
            failure =
                "round " + std::to_string(number) + ", curl: " + round.curl.failure + round.sync.failure;
            break;
        }
        const double curlSynced = round.curl.seconds + round.sync.seconds;
        std::printf("Round %d\n", number);
        std::printf("  downloadFile       %8.3f s  %8.1f MiB/s  ru_maxrss %6.1f MiB  own VmHWM %6.1f MiB\n",
                    round.ours.seconds, mibPerSecond(totalBytes, round.ours.seconds),
                    round.ours.maxRssKiB / 1024.0, round.ours.ownHwmKiB / 1024.0);
        std::printf("  curl -o            %8.3f s  %8.1f MiB/s  ru_maxrss %6.1f MiB\n", round.curl.seconds,
                    mibPerSecond(totalBytes, round.curl.seconds), round.curl.maxRssKiB / 1024.0);
        std::printf("  curl -o, then sync %8.3f s  %8.1f MiB/s\n", curlSynced,
                    mibPerSecond(totalBytes, curlSynced));
        rounds.push_back(round);
    }

    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (!failure.empty()) {
        std::fprintf(stderr, "FAILED, no figures: %s\n", failure.c_str());
        return 1;
    }

    // The disk's write-back makes single rounds swing widely on this machine;
    // both the median and the best round are shown so neither flatters.
    const auto pick = [](std::vector<double> seconds, bool median) {
        std::sort(seconds.begin(), seconds.end());
        return median ? seconds[seconds.size() / 2] : seconds.front();
    };
    std::vector<double> ours, curl, curlSynced;
    long peakOurs = 0;
    for (const Round& round : rounds) {
        ours.push_back(round.ours.seconds);
        curl.push_back(round.curl.seconds);
        curlSynced.push_back(round.curl.seconds + round.sync.seconds);
        peakOurs = std::max({peakOurs, round.ours.ownHwmKiB, round.ours.maxRssKiB});
    }
    for (const bool median : {true, false}) {
        const double oursRate = mibPerSecond(totalBytes, pick(ours, median));
        const double curlRate = mibPerSecond(totalBytes, pick(curl, median));
        const double syncedRate = mibPerSecond(totalBytes, pick(curlSynced, median));
        std::printf("%s of %zu rounds\n", median ? "Median" : "Best", rounds.size());
        std::printf("  downloadFile       %8.1f MiB/s\n", oursRate);
        std::printf("  curl -o            %8.1f MiB/s  (ratio %5.1f %%)\n", curlRate,
                    100.0 * oursRate / curlRate);
        std::printf("  curl -o, then sync %8.1f MiB/s  (ratio %5.1f %%; goal: at least 80 %%)\n", syncedRate,
                    100.0 * oursRate / syncedRate);
    }
    std::printf(
        "  peak RSS           %8.1f MiB  (downloading process, larger of its VmHWM and ru_maxrss over all"
        " rounds; goal: under 64 MiB)\n",
        peakOurs / 1024.0);
    return 0;
}
