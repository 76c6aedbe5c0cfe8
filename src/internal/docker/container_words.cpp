// A container's state, health and time up in the words every front end shows.
#include "internal/docker/container_words.hpp"

#include <array>
#include <charconv>

#include "internal/docker/readiness.hpp"

namespace internal::docker {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Docker's health words in its status text, with the word each stands for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kHealthInStatus = {{
    {" (healthy)", "healthy"},
    {" (unhealthy)", "unhealthy"},
    {" (health: starting)", "starting"},
}};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The duration part of "Up <duration>[ (...)]" or "Running <duration> ago".
std::optional<std::string_view> durationOf(std::string_view status) {
    status = trimmed(status);
    constexpr std::string_view kUp = "Up ", kRunning = "Running ", kAgo = " ago";
    if (status.starts_with(kRunning) && status.ends_with(kAgo)) {
        status.remove_prefix(kRunning.size());
        status.remove_suffix(kAgo.size());
        return trimmed(status);
    }
    if (!status.starts_with(kUp)) return std::nullopt;
    status.remove_prefix(kUp.size());
    // "(healthy)", "(Paused)" and the like follow the duration.
    if (const auto open = status.find(" ("); open != std::string_view::npos) status = status.substr(0, open);
    return trimmed(status);
}

}  // namespace

std::string healthWord(const ContainerInfo& container) {
    for (const auto& entry : kHealthInStatus)
        if (container.health == entry.second) return std::string(entry.second);
    return std::string(kNoHealth);
}

int exitStatusOf(const ContainerInfo& container) {
    if (container.state != "exited") return -1;
    return container.exitCode >= 0 ? container.exitCode : exitStatusOf(container.status);
}

std::string stateWord(const ContainerInfo& container) {
    const int status = exitStatusOf(container);
    return status >= 0 ? "exited (" + std::to_string(status) + ")" : container.state;
}

std::string statusWithoutHealth(std::string_view status) {
    std::string text(status);
    for (const auto& entry : kHealthInStatus)
        if (const auto at = text.find(entry.first); at != std::string::npos)
            text.erase(at, entry.first.size());
    return text;
}

std::optional<std::int64_t> upSeconds(std::string_view status) {
    const auto duration = durationOf(status);
    if (!duration) return std::nullopt;
    if (*duration == "Less than a second") return 0;
    if (*duration == "About a minute") return kMinute;
    if (*duration == "About an hour") return kHour;
    std::int64_t count = 0;
    const char* begin = duration->data();
    const char* end = begin + duration->size();
    const auto [rest, error] = std::from_chars(begin, end, count);
    if (error != std::errc{} || rest == begin || count < 0) return std::nullopt;
    std::string_view unit = trimmed(std::string_view(rest, static_cast<std::size_t>(end - rest)));
    if (unit.ends_with('s')) unit.remove_suffix(1);
    // Docker rounds hours to the nearest and the longer units down: the least
    // time each word stands for.
    if (unit == "second") return count;
    if (unit == "minute") return count * kMinute;
    if (unit == "hour") return count * kHour - kHour / 2;
    if (unit == "day") return count * kDay;
    if (unit == "week") return count * 7 * kDay;
    if (unit == "month") return count * 30 * kDay;
    if (unit == "year") return count * 365 * kDay;
    return std::nullopt;
}

std::string humanDuration(std::int64_t seconds) {
    // Docker's own rounding (go-units' HumanDuration), so that a counted
    // figure reads as the next listing will.
    if (seconds < 1) return "Less than a second";
    if (seconds == 1) return "1 second";
    if (seconds < kMinute) return std::to_string(seconds) + " seconds";
    const std::int64_t minutes = seconds / kMinute;
    if (minutes == 1) return "About a minute";
    if (minutes < 60) return std::to_string(minutes) + " minutes";
    const std::int64_t hours = (seconds + kHour / 2) / kHour;
    if (hours == 1) return "About an hour";
    if (hours < 48) return std::to_string(hours) + " hours";
    if (hours < 24 * 7 * 2) return std::to_string(hours / 24) + " days";
    if (hours < 24 * 30 * 2) return std::to_string(hours / 24 / 7) + " weeks";
    if (hours < 24 * 365 * 2) return std::to_string(hours / 24 / 30) + " months";
    return std::to_string(seconds / kHour / 24 / 365) + " years";
}

}  // namespace internal::docker
