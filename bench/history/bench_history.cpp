// How long the history takes to read back and to append to, at a few numbers
// of records, so that the figures show whether the cost grows linearly: the
// read of 1,000 records (the most the reader keeps) must stay well under a
// second. Each figure is the median of several runs; a run that fails prints
// no figures at all.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/config/run_history.hpp"

namespace {

constexpr int kRuns = 9;
std::filesystem::path scratchDir;

[[noreturn]] void giveUp(const std::string& why) {
    std::fprintf(stderr, "FAILED, no figures: %s\n", why.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir, ignored);
    std::exit(1);
}

// Records as a backup writes them, each with an error's text of a failed
// child's length, so that a line is as long as the longer ones of a real history.
internal::config::RunRecord recordNumber(int i) {
    return {.what = i % 2 ? "backup" : "update",
            .started = 1798996800 + i * 3600,
            .ended = 1798996800 + i * 3600 + 95,
            .outcome = i % 7 ? "succeeded" : "failed",
            .archiveBytes = 1073741824ull + static_cast<unsigned>(i),
            .checked = true,
            .error = i % 7 ? std::string() : std::string(300, 'e')};
}

template <typename Step>
double medianSeconds(Step&& step) {
    std::vector<double> seconds;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        step();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

}  // namespace

int main() {
    scratchDir =
        std::filesystem::temp_directory_path() / ("velun-bench-history-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratchDir);
    const std::string dir = scratchDir.string();
    const std::string path = (scratchDir / internal::config::kRunHistoryFileName).string();
    std::printf("%-8s %-10s %-12s %-14s\n", "records", "file", "read (ms)", "append (ms)");
    for (int count : {100, 250, 500, 1000}) {
        std::string text;
        for (int i = 0; i < count; ++i) text += internal::config::runRecordLine(recordNumber(i));
        auto writeHistory = [&] {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
                std::fclose(file) != 0)
                giveUp("cannot write " + path);
        };
        writeHistory();
        const double read = medianSeconds([&] {
            auto records = internal::config::LoadRunHistory(dir);
            if (!records) giveUp(records.error().message());
            if (records->size() != static_cast<std::size_t>(count)) giveUp("the history lost records");
        });
        // Each run adds one record to the file: a few more than `count` by the last.
        const double append = medianSeconds([&] {
            if (auto appended = internal::config::AppendRunRecord(dir, recordNumber(count)); !appended)
                giveUp(appended.error().message());
        });
        std::printf("%-8d %-10s %-12.2f %-14.2f\n", count,
                    (std::to_string(text.size() / 1024) + " KiB").c_str(), read * 1000, append * 1000);
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir, ignored);
    return 0;
}
