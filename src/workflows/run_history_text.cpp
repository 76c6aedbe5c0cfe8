// The history's texts, built from the records alone; every text a record
// holds is escaped before it is shown.
#include "workflows/run_history_text.hpp"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "internal/common/printable.hpp"

namespace workflows {

namespace {

std::string timeIn(std::int64_t seconds, const char* format) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[40] = {};
    if (!::gmtime_r(&time, &parts) || std::strftime(text, sizeof text, format, &parts) == 0) return "?";
    return text;
}

std::string firstLine(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    constexpr std::size_t kShown = 200;
    return internal::common::printable(line.size() > kShown ? line.substr(0, kShown) + "..." : line);
}

std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string shownTime(std::int64_t seconds) { return timeIn(seconds, "%Y-%m-%d %H:%M:%S UTC"); }

std::string durationText(std::int64_t seconds) {
    if (seconds < 1) return "<1 s";
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

std::string sizeText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string runLine(const RunRecord& record) {
    std::string line = shownTime(record.started) + "  " + padded(record.what, 14) + "  " +
                       padded(record.outcome, 11) + "  " + durationText(record.ended - record.started);
    if (record.archiveBytes) line += "  " + sizeText(*record.archiveBytes);
    if (record.checked) line += *record.checked ? ", checked" : ", not checked";
    return line;
}

std::string runErrorLines(const RunRecord& record) {
    std::string lines;
    std::istringstream error(record.error);
    for (std::string line; std::getline(error, line);)
        lines += "    " + internal::common::printable(line) + "\n";
    return lines;
}

std::string runHistoryText(const std::vector<RunRecord>& records) {
    if (records.empty()) return "No runs recorded yet.\n";
    std::string text;
    for (const auto& record : records) text += runLine(record) + "\n" + runErrorLines(record);
    return text;
}

std::string runHistoryJson(const std::vector<RunRecord>& records) {
    nlohmann::json runs = nlohmann::json::array();
    for (const auto& record : records) {
        nlohmann::json run = {{"what", record.what},
                              {"start", internal::config::utcTimestamp(record.started)},
                              {"end", internal::config::utcTimestamp(record.ended)},
                              {"seconds", record.ended - record.started},
                              {"outcome", record.outcome}};
        if (record.archiveBytes) run["archiveBytes"] = *record.archiveBytes;
        if (record.checked) run["checked"] = *record.checked;
        if (!record.error.empty()) run["error"] = record.error;
        runs.push_back(std::move(run));
    }
    return runs.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string lastBackupLine(const std::vector<RunRecord>& records) {
    const RunRecord* newest = nullptr;
    const RunRecord* lastGood = nullptr;
    for (const auto& record : records) {
        if (record.what != "backup") continue;
        newest = &record;
        if (record.outcome == "succeeded") lastGood = &record;
    }
    if (!newest) return {};
    auto when = [](const RunRecord& record) { return timeIn(record.ended, "%Y-%m-%d %H:%M UTC"); };
    if (newest == lastGood)
        return "Last backup: " + when(*newest) + (newest->checked == true ? ", checked" : "");
    std::string line = "Last backup: " + newest->outcome + " at " + when(*newest);
    if (!newest->error.empty()) line += " (" + firstLine(newest->error) + ")";
    return line + (lastGood ? "; the last good one: " + when(*lastGood) : "; none has succeeded yet");
}

}  // namespace workflows
