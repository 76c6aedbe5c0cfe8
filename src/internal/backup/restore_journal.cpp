// The restore's journal as a small JSON file, read as hostile as the record.
#include "internal/backup/restore_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "internal/common/atomic_file.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/common/whole_file.hpp"

namespace internal::backup {
namespace {

using common::fail;
using common::failWrapped;
using nlohmann::json;

std::string journalPath(const std::string& workDir) {
    return common::joinPath(workDir, kRestoreJournalFileName);
}

constexpr std::size_t kJournalMaxBytes = 1024 * 1024;

}  // namespace

Result<void> SaveRestoreJournal(const std::string& workDir, const RestoreJournal& journal) {
    const json document = {{"stage", static_cast<int>(journal.stage)},
                           {"archive", journal.archive},
                           {"volume", journal.volume},
                           {"restored_volumes", journal.restoredVolumes}};
    std::string text;
    try {
        text = document.dump(1) + "\n";
    } catch (const json::exception&) {
        return fail("failed to write restore note: a name is not UTF-8");
    }
    if (auto written = common::replaceWithOwnFile(journalPath(workDir), text); !written)
        return failWrapped("failed to write restore note: ", written.error());
    return {};
}

Result<std::optional<RestoreJournal>> LoadRestoreJournal(const std::string& workDir) {
    const std::string path = journalPath(workDir);
    auto text = common::readRegularFileNoFollow(path, kJournalMaxBytes);
    if (!text) {
        if (text.error().innermostOsError() == ENOENT) return std::optional<RestoreJournal>();
        return failWrapped("failed to read restore note: ", text.error());
    }
    const json document = json::parse(*text, nullptr, false);
    auto malformed = [&] { return fail("failed to read restore note: " + path + " is not a restore note"); };
    if (!document.is_object() || !document.contains("stage") || !document["stage"].is_number_integer() ||
        !document.contains("archive") || !document["archive"].is_string() || !document.contains("volume") ||
        !document["volume"].is_string() || !document.contains("restored_volumes") ||
        !document["restored_volumes"].is_array())
        return malformed();
    const int stage = document["stage"].get<int>();
    if (stage < 0 || stage > static_cast<int>(RestoreStage::Record)) return malformed();
    RestoreJournal journal{.stage = static_cast<RestoreStage>(stage),
                           .archive = document["archive"].get<std::string>(),
                           .volume = document["volume"].get<std::string>(),
                           .restoredVolumes = {}};
    for (const auto& name : document["restored_volumes"]) {
        if (!name.is_string()) return malformed();
        journal.restoredVolumes.push_back(name.get<std::string>());
    }
    return std::optional<RestoreJournal>(std::move(journal));
}

Result<void> RemoveRestoreJournal(const std::string& workDir) {
    const std::string path = journalPath(workDir);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(common::Error::fromErrno("failed to remove restore note: remove " + path, errno));
    common::UniqueFd directory(::open(workDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) ::fsync(directory.get());
    return {};
}

}  // namespace internal::backup
