// Backup and restore throughput of one volume through the program's own code
// (createBackup, restoreVolumes), with the process's peak memory. Driven by
// bench_backup.sh, which sets up a private engine and measures the plain
// `docker cp | zstd` pipeline beside it.
//
//   bench_backup backup VOLUME IMAGE ARCHIVE
//   bench_backup restore ARCHIVE IMAGE
// Prints "seconds=<s> bytes=<content bytes> peak_rss_kib=<KiB>".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "internal/backup/backup.hpp"

namespace {

long peakRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int report(const char* what, std::chrono::steady_clock::time_point start, std::uint64_t bytes) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s seconds=%.3f bytes=%llu peak_rss_kib=%ld\n", what, seconds,
                static_cast<unsigned long long>(bytes), peakRssKib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 4) {
        std::fprintf(stderr, "usage: bench_backup backup VOLUME IMAGE ARCHIVE | restore ARCHIVE IMAGE\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "backup" && argc == 5) {
        // The smallest installation around the volume: a record and an empty directory.
        const auto scratch = std::filesystem::path(argv[4]).parent_path() / "bench-installation";
        std::filesystem::create_directories(scratch / "ZiruRuvez");
        std::ofstream(scratch / ".velun-config.json") << "{}";
        const auto start = std::chrono::steady_clock::now();
        auto summary =
            internal::backup::createBackup({.recordPath = (scratch / ".velun-config.json").string(),
                                            .installDir = (scratch / "ZiruRuvez").string(),
                                            .outputPath = argv[4],
                                            .source = {.project = "bench", .volumes = {argv[2]}},
                                            .helperImage = argv[3],
                                            .programVersion = "bench"});
        if (!summary) {
            std::fprintf(stderr, "backup failed: %s\n", summary.error().message().c_str());
            return 1;
        }
        return report("backup", start, summary->contentBytes);
    }
    if (mode == "restore" && argc == 4) {
        const auto start = std::chrono::steady_clock::now();
        auto plan = internal::backup::readArchive(argv[2]);
        if (!plan) {
            std::fprintf(stderr, "verify failed: %s\n", plan.error().message().c_str());
            return 1;
        }
        const auto verified = std::chrono::steady_clock::now();
        std::uint64_t bytes = 0;
        for (const auto& entry : plan->manifest.entries) bytes += entry.size;
        report("verify", start, bytes);
        auto restored = internal::backup::restoreVolumes(*plan, {.helperImage = argv[3]});
        if (!restored) {
            std::fprintf(stderr, "restore failed: %s\n", restored.error().message().c_str());
            return 1;
        }
        return report("restore", verified, bytes);
    }
    std::fprintf(stderr, "usage: bench_backup backup VOLUME IMAGE ARCHIVE | restore ARCHIVE IMAGE\n");
    return 2;
}
