// What the restore's and the rollback's journals share: a small JSON file in
// the working directory saying how far a run that refills volumes from an
// archive came (its stage, the volume half-way, the volumes done), written
// atomically and read back as hostile input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::backup {

using common::Result;

template <typename Stage>
struct ProgressJournal {
    Stage stage{};
    std::string archive;  // the archive the volumes come from
    std::string volume;   // the volume being filled, "" between volumes
    std::vector<std::string> restoredVolumes;

    bool operator==(const ProgressJournal&) const = default;
};

// Which journal: its file in the working directory, what messages call it
// ("restore note"), and its last stage, the stages being 0 to that.
struct JournalKind {
    const char* fileName;
    const char* noun;
    int lastStage;
};

// The file, whatever the stages mean.
Result<void> saveJournalFile(const std::string& workDir, const JournalKind& kind,
                             const ProgressJournal<int>& journal);
// Nothing when there is none; never through a link; a file over the cap, a
// stage out of range or a name that is no volume's fails as no journal, its
// content never quoted.
Result<std::optional<ProgressJournal<int>>> loadJournalFile(const std::string& workDir,
                                                            const JournalKind& kind);
// A missing journal is fine; the directory is flushed so that it stays gone.
Result<void> removeJournalFile(const std::string& workDir, const JournalKind& kind);

template <typename Stage>
Result<void> saveProgressJournal(const std::string& workDir, const JournalKind& kind,
                                 const ProgressJournal<Stage>& journal) {
    return saveJournalFile(
        workDir, kind,
        {static_cast<int>(journal.stage), journal.archive, journal.volume, journal.restoredVolumes});
}

template <typename Stage>
Result<std::optional<ProgressJournal<Stage>>> loadProgressJournal(const std::string& workDir,
                                                                  const JournalKind& kind) {
    auto loaded = loadJournalFile(workDir, kind);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::optional<ProgressJournal<Stage>>();
    ProgressJournal<int>& raw = **loaded;
    return std::optional<ProgressJournal<Stage>>(
        ProgressJournal<Stage>{static_cast<Stage>(raw.stage), std::move(raw.archive), std::move(raw.volume),
                               std::move(raw.restoredVolumes)});
}

}  // namespace internal::backup
