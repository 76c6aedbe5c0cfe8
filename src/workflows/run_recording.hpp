// What the history says of a long task: which operation its busy title
// names, the figures its workflow noted while it ran, and its error's text as
// the history may keep it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/common/error.hpp"
#include "internal/config/run_history.hpp"

namespace workflows {

// The history's name of the operation a long task with this busy title runs
// ("Backing Up VELUN" is "backup"); nothing for a task the history does not keep.
std::optional<std::string> runNameOfTask(std::string_view busyTitle);

// The figures a workflow notes on its task's thread while the task runs
// (nothing is noted on a thread that records no run).
struct RunFigures {
    std::optional<std::uint64_t> archiveBytes;
    std::optional<bool> checked;
};
// Starts collecting on this thread; the figures are those noted until the next start.
void beginRunFigures();
RunFigures& currentRunFigures();

// `error`'s text with the child's last lines, masked as a diagnostics bundle
// is: every secret-looking value, every value of the environment files in
// `installDir` (when not empty) wherever it appears, and DOCKER_HOST's password.
std::string maskedErrorText(const internal::common::Error& error, const std::string& installDir);

// The record of a run of `what` begun at `started` (seconds since the epoch)
// that ended now with `result`, for the installation in `installDir`.
internal::config::RunRecord runRecordOf(const std::string& what, std::int64_t started,
                                        const internal::common::Result<void>& result,
                                        const RunFigures& figures, const std::string& installDir);

}  // namespace workflows
