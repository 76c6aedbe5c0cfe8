// How long updating the hosts block takes on block-list-sized hosts files, at a
// few sizes, so that the per-line cost shows whether it grows linearly.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/hosts/hosts.hpp"

namespace {

constexpr int kRuns = 5;
std::filesystem::path scratchDir;  // removed when the run gives up

// Exits with the reason and prints nothing more: a row from a failed update,
// or from a file shorter than its line count says, would mean nothing.
[[noreturn]] void giveUp(const std::string& why) {
    std::fprintf(stderr, "FAILED, no figures: %s\n", why.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir, ignored);
    std::exit(1);
}

// About 30 bytes a line, like "0.0.0.0 ad-123456.tracker.test": a block
// list as operators paste it, with an older block in the middle.
void writeHostsFile(const std::filesystem::path& path, size_t lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    char line[64];
    for (size_t i = 0; i < lines; ++i) {
        if (i == lines / 2) out << "# VELUN START\n10.0.0.1    admin.old.local old.local\n# VELUN END\n";
        std::snprintf(line, sizeof line, "0.0.0.0 ad-%06zu.tracker.test\n", i);
        out << line;
    }
    out.close();
    if (!out) giveUp("cannot write " + path.string());
}

double secondsOfOneUpdate(const std::string& path) {
    auto start = std::chrono::steady_clock::now();
    auto updated = internal::hosts::detail::updateHostsFile(path, "velun.local", "10.0.0.5", false);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!updated) giveUp("update of " + path + " failed: " + updated.error().message());
    return elapsed.count();
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velun-bench-hosts-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path dir = pattern;
    scratchDir = dir;

    std::printf("%10s %8s %12s %12s %12s\n", "lines", "MB", "best s", "median s", "ns/line");
    for (size_t lines : {125'000, 250'000, 500'000}) {
        const std::filesystem::path file = dir / ("hosts-" + std::to_string(lines));
        writeHostsFile(file, lines);
        const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;

        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) times.push_back(secondsOfOneUpdate(file.string()));
        std::sort(times.begin(), times.end());
        std::printf("%10zu %8.1f %12.4f %12.4f %12.1f\n", lines, megabytes, times.front(), times[kRuns / 2],
                    times[kRuns / 2] * 1e9 / static_cast<double>(lines));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
