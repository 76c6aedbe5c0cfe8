// How long updating the hosts block takes on block-list-sized hosts files: at a
// few sizes, so that the per-line cost shows whether it grows linearly, and at
// the largest against the shell pipeline an administrator would write (awk
// dropping the old block and adding the new one, sync, mv), the two taking
// turns round by round so that the machine's mood weighs on both alike.
#include <stdlib.h>
#include <sys/wait.h>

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
constexpr int kRounds = 21;
constexpr size_t kComparedLines = 500'000;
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

template <typename Step>
double secondsOf(Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double secondsOfOneUpdate(const std::string& path) {
    return secondsOf([&path] {
        auto updated = internal::hosts::detail::updateHostsFile(path, "velun.local", "10.0.0.5", false);
        if (!updated) giveUp("update of " + path + " failed: " + updated.error().message());
    });
}

// The same change as a shell pipeline: the marker lines by the same rule
// (blanks, the marker, then a blank or the line's end), the new block after
// what is kept, the new file synced and renamed over the old.
double secondsOfThePipeline(const std::string& path) {
    std::string entry = "10.0.0.5    ";
    for (const std::string& name : internal::hosts::GetVelunHosts("velun.local")) entry += name + " ";
    entry.pop_back();
    const std::string command =
        "awk '/^[ \\t]*# VELUN START([ \\t\\r]|$)/ { skip = 1; next } "
        "/^[ \\t]*# VELUN END([ \\t\\r]|$)/ { skip = 0; next } !skip' '" +
        path + "' > '" + path + ".new' && printf '# VELUN START\\n%s\\n# VELUN END\\n' '" + entry + "' >> '" +
        path + ".new' && sync '" + path + ".new' && mv '" + path + ".new' '" + path + "'";
    return secondsOf([&command] {
        const int status = std::system(command.c_str());
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            giveUp("the awk pipeline failed: " + command);
    });
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printSizeTable(const std::filesystem::path& dir) {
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
}

// Rounds taking turns, each side first every other round; the ratio of the
// medians, and the spread of the rounds' own ratios.
void printAgainstThePipeline(const std::filesystem::path& dir) {
    const std::filesystem::path ours = dir / "ours";
    const std::filesystem::path theirs = dir / "pipeline";
    writeHostsFile(ours, kComparedLines);
    writeHostsFile(theirs, kComparedLines);

    std::vector<double> ourTimes, pipelineTimes, ratios;
    for (int round = 0; round < kRounds; ++round) {
        double ourTime = 0, pipelineTime = 0;
        if (round % 2 == 0) {
            ourTime = secondsOfOneUpdate(ours.string());
            pipelineTime = secondsOfThePipeline(theirs.string());
        } else {
            pipelineTime = secondsOfThePipeline(theirs.string());
            ourTime = secondsOfOneUpdate(ours.string());
        }
        ourTimes.push_back(ourTime);
        pipelineTimes.push_back(pipelineTime);
        ratios.push_back(ourTime / pipelineTime);
    }
    if (std::filesystem::file_size(ours) != std::filesystem::file_size(theirs))
        giveUp("the two sides wrote files of different sizes: the comparison would mean nothing");
    const auto [fewest, most] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf(
        "\n%zu lines, %d rounds taking turns: UpdateHosts median %.1f ms, awk + sync + mv median %.1f ms\n",
        kComparedLines, kRounds, median(ourTimes) * 1e3, median(pipelineTimes) * 1e3);
    std::printf("ratio of the medians %.2f (goal 1.2); the rounds' own ratios %.2f to %.2f, median %.2f\n",
                median(ourTimes) / median(pipelineTimes), *fewest, *most, median(ratios));
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velun-bench-hosts-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path dir = pattern;
    scratchDir = dir;

    printSizeTable(dir);
    printAgainstThePipeline(dir);
    std::filesystem::remove_all(dir);
    return 0;
}
