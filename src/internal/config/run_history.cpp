// The history file: records written as JSON lines with O_APPEND under an
// advisory lock, read back by the rules of every other file of the working
// directory (no link followed, the trust check, a cap on what is read).
#include "internal/config/run_history.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <nlohmann/json.hpp>

#include "internal/common/atomic_file.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/trusted_path.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/common/whole_file.hpp"

namespace internal::config {
namespace {

using common::Error;
using common::fail;
using common::failWrapped;
using common::Result;
using common::UniqueFd;
using Json = nlohmann::json;

constexpr std::string_view kWhat = "what";
constexpr std::string_view kStart = "start";
constexpr std::string_view kEnd = "end";
constexpr std::string_view kOutcome = "outcome";
constexpr std::string_view kArchiveBytes = "archiveBytes";
constexpr std::string_view kChecked = "checked";
constexpr std::string_view kError = "error";

// `text` cut to at most `maxBytes`, never inside a UTF-8 sequence.
std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::optional<RunRecord> parseRecord(std::string_view line) {
    const Json json = Json::parse(line, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto text = [&](std::string_view key) -> const std::string* {
        auto found = json.find(key);
        return found != json.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* what = text(kWhat);
    const std::string* outcome = text(kOutcome);
    const std::string* start = text(kStart);
    const std::string* end = text(kEnd);
    if (!what || !outcome || !start || !end || !isRunWord(*what) || !isRunWord(*outcome)) return std::nullopt;
    RunRecord record{.what = *what, .outcome = *outcome};
    auto started = parseUtcTimestamp(*start);
    auto ended = parseUtcTimestamp(*end);
    if (!started || !ended) return std::nullopt;
    record.started = *started;
    record.ended = *ended;
    if (auto bytes = json.find(kArchiveBytes); bytes != json.end()) {
        if (!bytes->is_number_unsigned()) return std::nullopt;
        record.archiveBytes = bytes->get<std::uint64_t>();
    }
    if (auto checked = json.find(kChecked); checked != json.end()) {
        if (!checked->is_boolean()) return std::nullopt;
        record.checked = checked->get<bool>();
    }
    if (json.contains(kError)) {
        const std::string* error = text(kError);
        if (!error) return std::nullopt;
        record.error = cutAtCharacter(*error, kRunErrorMaxBytes);
    }
    return record;
}

Result<std::string> historyPath(const std::string& workDir) {
    return common::systemPath(common::joinPath(workDir, kRunHistoryFileName));
}

// The open file must be a regular file of a trusted owner, as the record is.
Result<struct stat> checkedStatus(int fd, const std::string& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(Error::fromErrno("stat " + path, errno));
    if (!S_ISREG(status.st_mode)) return fail(path + " is not a regular file");
    if (auto trusted =
            common::checkTrustedStatus("history", path, status, common::TrustedOwners::ofThisProcess());
        !trusted)
        return std::unexpected(trusted.error());
    return status;
}

// The last kRunHistoryMaxBytes of the file from the start of a line: a first
// line the cut began inside is left out.
Result<std::string> readTail(int fd, const std::string& path, off_t size) {
    const off_t from =
        size > static_cast<off_t>(kRunHistoryMaxBytes) ? size - static_cast<off_t>(kRunHistoryMaxBytes) : 0;
    std::string text(static_cast<std::size_t>(size - from), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, from + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(Error::fromErrno("read " + path, errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (from > 0) {
        const auto firstEnd = text.find('\n');
        text.erase(0, firstEnd == std::string::npos ? text.size() : firstEnd + 1);
    }
    return text;
}

Result<void> checkWorkingDirectory(const std::string& workDir) {
    return common::checkTrustedPath("working directory", workDir, common::LinkRule::Follow,
                                    common::TrustedOwners::ofThisProcess());
}

// The open history, locked against another process's append; a file another
// append replaced (rotated) while this one waited is opened anew.
Result<UniqueFd> openLockedForAppend(const std::string& path) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        UniqueFd fd(
            ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        if (!fd) return fail(Error::fromErrno("open " + path, errno));
        if (auto status = checkedStatus(fd.get(), path); !status) return std::unexpected(status.error());
        while (::flock(fd.get(), LOCK_EX) != 0)
            if (errno != EINTR) return fail(Error::fromErrno("lock " + path, errno));
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0) return fail(Error::fromErrno("stat " + path, errno));
        if (status.st_nlink > 0) return fd;
    }
    return fail(path + " keeps being replaced while it is written");
}

// The newest whole lines of `text` that fit in half the rotation size.
std::string newestLines(const std::string& text) {
    constexpr std::size_t kKept = kRunHistoryRotateBytes / 2;
    if (text.size() <= kKept) return text;
    const auto lineEnd = text.find('\n', text.size() - kKept - 1);
    return lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);
}

}  // namespace

bool isRunWord(std::string_view text) {
    if (text.empty() || text.size() > 40) return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == ':'))
            return false;
    return true;
}

std::string utcTimestamp(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = {};
    if (!::gmtime_r(&time, &parts) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return "1970-01-01T00:00:00Z";
    return text;
}

std::optional<std::int64_t> parseUtcTimestamp(std::string_view text) {
    // Exactly "YYYY-MM-DDTHH:MM:SSZ": what utcTimestamp writes, nothing looser.
    if (text.size() != 20) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char expected = "0000-00-00T00:00:00Z"[i];
        if (expected == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != expected) return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    // Before the epoch nothing of ours ran, and its years do not print in four digits.
    if (number(0, 4) < 1970) return std::nullopt;
    std::tm parts{};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(5, 2) - 1;
    parts.tm_mday = number(8, 2);
    parts.tm_hour = number(11, 2);
    parts.tm_min = number(14, 2);
    parts.tm_sec = number(17, 2);
    const std::tm asGiven = parts;
    const std::time_t seconds = ::timegm(&parts);
    // timegm carries a 31st of February into March: such a date is no date.
    if (parts.tm_mon != asGiven.tm_mon || parts.tm_mday != asGiven.tm_mday ||
        parts.tm_hour != asGiven.tm_hour || parts.tm_min != asGiven.tm_min || parts.tm_sec != asGiven.tm_sec)
        return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

std::string runRecordLine(const RunRecord& record) {
    Json json = Json::object();
    json[kWhat] = record.what;
    json[kStart] = utcTimestamp(record.started);
    json[kEnd] = utcTimestamp(record.ended);
    json[kOutcome] = record.outcome;
    if (record.archiveBytes) json[kArchiveBytes] = *record.archiveBytes;
    if (record.checked) json[kChecked] = *record.checked;
    if (!record.error.empty()) json[kError] = std::string(cutAtCharacter(record.error, kRunErrorMaxBytes));
    // Text that is not UTF-8 is written with the replacement character, never refused.
    return json.dump(-1, ' ', true, Json::error_handler_t::replace) + "\n";
}

std::vector<RunRecord> parseRunHistory(std::string_view text) {
    std::deque<RunRecord> records;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        // A line without its line feed was cut short by a kill.
        if (end == std::string_view::npos) break;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() > kRunRecordMaxBytes) continue;
        if (auto record = parseRecord(line)) {
            records.push_back(std::move(*record));
            if (records.size() > kRunHistoryMaxRecords) records.pop_front();
        }
    }
    return {std::make_move_iterator(records.begin()), std::make_move_iterator(records.end())};
}

Result<void> AppendRunRecord(const std::string& workDir, const RunRecord& record) {
    constexpr std::string_view kFailed = "failed to record the run in the history: ";
    if (!isRunWord(record.what) || !isRunWord(record.outcome))
        return fail(std::string(kFailed) + "a run is named by lower-case words");
    auto path = historyPath(workDir);
    if (!path) return failWrapped(kFailed, path.error());
    if (auto trusted = checkWorkingDirectory(workDir); !trusted) return failWrapped(kFailed, trusted.error());
    auto fd = openLockedForAppend(*path);
    if (!fd) return failWrapped(kFailed, fd.error());
    std::string line = runRecordLine(record);
    struct stat status {};
    if (::fstat(fd->get(), &status) != 0)
        return failWrapped(kFailed, Error::fromErrno("stat " + *path, errno));
    if (static_cast<std::size_t>(status.st_size) + line.size() > kRunHistoryRotateBytes) {
        auto text = readTail(fd->get(), *path, status.st_size);
        if (!text) return failWrapped(kFailed, text.error());
        // Only whole lines are kept: one cut short by a kill ends where the new record begins.
        const auto lastEnd = text->rfind('\n');
        text->resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
        if (auto replaced = common::replaceWithOwnFile(*path, newestLines(*text) + line); !replaced)
            return failWrapped(kFailed, replaced.error());
        return {};
    }
    if (status.st_size > 0) {
        char last = '\n';
        if (::pread(fd->get(), &last, 1, status.st_size - 1) == 1 && last != '\n') line.insert(0, "\n");
    }
    if (auto written = common::writeAll(fd->get(), line, *path); !written)
        return failWrapped(kFailed, written.error());
    if (::fdatasync(fd->get()) != 0) return failWrapped(kFailed, Error::fromErrno("flush " + *path, errno));
    return {};
}

Result<std::vector<RunRecord>> LoadRunHistory(const std::string& workDir) {
    constexpr std::string_view kFailed = "failed to read the history: ";
    auto path = historyPath(workDir);
    if (!path) return failWrapped(kFailed, path.error());
    if (auto trusted = checkWorkingDirectory(workDir); !trusted) return failWrapped(kFailed, trusted.error());
    UniqueFd fd(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::vector<RunRecord>{};
        return failWrapped(kFailed, Error::fromErrno("open " + *path, errno));
    }
    auto status = checkedStatus(fd.get(), *path);
    if (!status) return failWrapped(kFailed, status.error());
    auto text = readTail(fd.get(), *path, status->st_size);
    if (!text) return failWrapped(kFailed, text.error());
    return parseRunHistory(*text);
}

}  // namespace internal::config
