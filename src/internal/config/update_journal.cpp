// The UpdateJournal: Config's five fields plus the stage, written and read by
// the installation record's own rules.
#include "internal/config/update_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "internal/common/atomic_file.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/config/json_string.hpp"
#include "internal/config/reading_rules.hpp"

namespace internal::config {
namespace {

using common::Error;
using common::fail;
using common::failWrapped;

// Stages are only ever added: a journal an older version wrote must still be read.
constexpr std::array<std::pair<UpdateStage, std::string_view>, 6> kStageNames{{
    {UpdateStage::Backup, "backup"},
    {UpdateStage::Download, "download"},
    {UpdateStage::Finish, "finish"},
    {UpdateStage::Keep, "keep"},
    {UpdateStage::Staged, "staged"},
    {UpdateStage::StagedKeep, "staged-keep"},
}};

Result<std::string> journalPath(const std::string& workDir) {
    return common::systemPath(common::joinPath(workDir, kUpdateJournalFileName));
}

std::string stageName(UpdateStage stage) {
    for (const auto& [value, name] : kStageNames)
        if (value == stage) return std::string(name);
    return {};
}

}  // namespace

Result<void> SaveUpdateJournal(const std::string& workDir, const UpdateJournal& journal) {
    const std::string stage = stageName(journal.Stage);
    const auto record = recordFields(journal.Previous);
    std::array<KeyedField<const std::string>, record.size() + 1> fields{{{"stage", &stage}}};
    std::copy(record.begin(), record.end(), fields.begin() + 1);
    auto path = journalPath(workDir);
    if (!path) return failWrapped("failed to write update note: ", path.error());
    if (auto written = common::replaceWithOwnFile(*path, jsonObjectText(fields)); !written)
        return failWrapped("failed to write update note: ", written.error());
    return {};
}

Result<std::optional<UpdateJournal>> LoadUpdateJournal(const std::string& workDir) {
    auto checked = journalPath(workDir);
    if (!checked) return failWrapped("failed to read update note: ", checked.error());
    const std::string& path = *checked;
    // The journal holds a Config and its stage: the record file's limits apply to
    // it. Opened without following a link: root must not read, through a journal
    // someone planted, a file that is not a journal.
    auto text = common::readRegularFileNoFollow(path, kConfigMaxBytes);
    if (!text) {
        if (text.error().osError() == ENOENT) return std::nullopt;
        return failWrapped("failed to read update note: ", text.error());
    }

    UpdateJournal journal;
    std::string stage;
    auto record = recordFields(journal.Previous);
    std::array<StringField, record.size() + 1> fields{{{"stage", &stage}}};
    std::copy(record.begin(), record.end(), fields.begin() + 1);
    // The parser's message quotes what it read; the content of a file that is
    // no journal is nobody's business, so the error says only that much.
    const std::string notANote =
        "failed to read update note: " + common::printable(path) + " is not an update note";
    if (!readStringFields(*text, fields)) return fail(notANote);
    for (const auto& [value, name] : kStageNames) {
        if (name != stage) continue;
        journal.Stage = value;
        return journal;
    }
    return fail(notANote);
}

Result<void> RemoveUpdateJournal(const std::string& workDir) {
    auto path = journalPath(workDir);
    if (!path) return failWrapped("failed to remove update note: ", path.error());
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        return fail(
            Error::wrap("failed to remove update note: ", Error::fromErrno("remove " + *path, errno)));
    // The removal is the last step of an update; it must not come back after a power loss.
    common::UniqueFd directory(
        ::open(common::parentDirectory(*path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) ::fsync(directory.get());
    return {};
}

}  // namespace internal::config
