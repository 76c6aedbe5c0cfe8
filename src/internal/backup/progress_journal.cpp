// The journal file shared by the restore and the rollback.
#include "internal/backup/progress_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "internal/backup/engine.hpp"
#include "internal/common/atomic_file.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/common/whole_file.hpp"

namespace internal::backup {
namespace {

using common::fail;
using common::failWrapped;
using nlohmann::json;

// An archive path and the names of a platform's few volumes fit many times over.
constexpr std::size_t kJournalMaxBytes = 64 * 1024;
constexpr std::size_t kMaxVolumes = 256;

std::string journalPath(const std::string& workDir, const JournalKind& kind) {
    return common::joinPath(workDir, kind.fileName);
}

bool isString(const json& document, const char* key) {
    return document.contains(key) && document[key].is_string();
}

}  // namespace

Result<void> saveJournalFile(const std::string& workDir, const JournalKind& kind,
                             const ProgressJournal<int>& journal) {
    const std::string failed = std::string("failed to write ") + kind.noun + ": ";
    const json document = {{"stage", journal.stage},
                           {"archive", journal.archive},
                           {"volume", journal.volume},
                           {"restored_volumes", journal.restoredVolumes}};
    std::string text;
    try {
        text = document.dump(1) + "\n";
    } catch (const json::exception&) {
        return fail(failed + "a name is not UTF-8");
    }
    if (auto written = common::replaceWithOwnFile(journalPath(workDir, kind), text); !written)
        return failWrapped(failed, written.error());
    return {};
}

Result<std::optional<ProgressJournal<int>>> loadJournalFile(const std::string& workDir,
                                                            const JournalKind& kind) {
    const std::string path = journalPath(workDir, kind);
    auto text = common::readRegularFileNoFollow(path, kJournalMaxBytes);
    if (!text) {
        if (text.error().innermostOsError() == ENOENT) return std::optional<ProgressJournal<int>>();
        return failWrapped(std::string("failed to read ") + kind.noun + ": ", text.error());
    }
    const json document = json::parse(*text, nullptr, false);
    auto malformed = [&] {
        return fail(std::string("failed to read ") + kind.noun + ": " + common::printable(path) +
                    " is not a " + kind.noun);
    };
    if (!document.is_object() || !document.contains("stage") || !document["stage"].is_number_integer() ||
        !isString(document, "archive") || !isString(document, "volume") ||
        !document.contains("restored_volumes") || !document["restored_volumes"].is_array() ||
        document["restored_volumes"].size() > kMaxVolumes)
        return malformed();
    const auto stage = document["stage"].get<long long>();
    if (stage < 0 || stage > kind.lastStage) return malformed();
    ProgressJournal<int> journal{.stage = static_cast<int>(stage),
                                 .archive = document["archive"].get<std::string>(),
                                 .volume = document["volume"].get<std::string>(),
                                 .restoredVolumes = {}};
    if (!journal.volume.empty() && !isVolumeName(journal.volume)) return malformed();
    for (const auto& name : document["restored_volumes"]) {
        if (!name.is_string() || !isVolumeName(name.get<std::string>())) return malformed();
        journal.restoredVolumes.push_back(name.get<std::string>());
    }
    return std::optional<ProgressJournal<int>>(std::move(journal));
}

Result<void> removeJournalFile(const std::string& workDir, const JournalKind& kind) {
    const std::string path = journalPath(workDir, kind);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(common::Error::fromErrno(
            std::string("failed to remove ") + kind.noun + ": remove " + common::printable(path), errno));
    common::UniqueFd directory(::open(workDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) ::fsync(directory.get());
    return {};
}

}  // namespace internal::backup
