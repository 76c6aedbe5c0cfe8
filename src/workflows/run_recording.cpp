// The run's record, made where every long task ends (Manager::startLongTask).
#include "workflows/run_recording.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "internal/common/interruption.hpp"
#include "internal/diagnostics/known_values.hpp"
#include "internal/diagnostics/masking.hpp"
#include "internal/process/docker_host_secret.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

namespace {

// The busy titles of the operations that change an installation.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kRunNames{{
    {"Installing VELUN", "install"},
    {"Starting Containers", "start"},
    {"Stopping Containers", "stop"},
    {"Restarting Services", "restart"},
    {"Starting Services", "start services"},
    {"Stopping Services", "stop services"},
    {"Updating VELUN", "update"},
    {"Backing Up VELUN", "backup"},
    {"Restoring VELUN", "restore"},
    {"Rolling Back VELUN", "rollback"},
    {"Removing VELUN", "removal"},
}};

thread_local RunFigures figures;

}  // namespace

std::optional<std::string> runNameOfTask(std::string_view busyTitle) {
    for (const auto& [title, name] : kRunNames)
        if (title == busyTitle) return std::string(name);
    return std::nullopt;
}

void beginRunFigures() { figures = {}; }
RunFigures& currentRunFigures() { return figures; }

std::string maskedErrorText(const internal::common::Error& error, const std::string& installDir) {
    std::string text = error.message();
    if (const std::string& said = error.childOutputInChain(); !said.empty()) text += "\n" + said;
    if (!installDir.empty()) {
        std::size_t masked = 0;
        text = internal::diagnostics::environmentFileValues(installDir).mask(text, masked);
    }
    return internal::process::withoutDockerHostSecret(internal::diagnostics::maskSecrets(text));
}

internal::config::RunRecord runRecordOf(const std::string& what, std::int64_t started,
                                        const internal::common::Result<void>& result, const RunFigures& noted,
                                        const std::string& installDir) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    internal::config::RunRecord record{.what = what,
                                       .started = started,
                                       .ended = now,
                                       .outcome = "succeeded",
                                       .archiveBytes = noted.archiveBytes,
                                       .checked = noted.checked,
                                       .error = {}};
    if (result) return record;
    record.error = maskedErrorText(result.error(), installDir);
    if (isDeclined(result.error()))
        record.outcome = "cancelled";
    else if (internal::common::interruptionRequested())
        record.outcome = "interrupted";
    else
        record.outcome = "failed";
    return record;
}

}  // namespace workflows
