// The "Diagnostics" button and `velun doctor`.
#include "workflows/doctor_workflow.hpp"

#include "internal/common/printable.hpp"
#include "internal/diagnostics/bundle.hpp"
#include "internal/diagnostics/doctor.hpp"

namespace workflows {

using internal::common::fail;

namespace {

// Where the bundle held a value of the environment files, so the operator knows what was hidden.
std::string maskedValuesLine(const std::vector<internal::diagnostics::MaskedValues>& masked) {
    if (masked.empty()) return "No value of .env or velun.env appeared elsewhere in the bundle";
    std::string where;
    for (const auto& [entry, count] : masked)
        where += (where.empty() ? "" : ", ") + internal::common::printable(entry) + " (" +
                 std::to_string(count) + ")";
    return "Values of .env and velun.env masked in the bundle: " + where;
}

}  // namespace

void Manager::handleDoctor(const std::string& bundleFile) {
    clearLog();
    logInfo("Running diagnostics...");
    DoctorRequest request{.workDir = settings().workDir, .bundleFile = bundleFile};
    tasks_.run([this, request = std::move(request)] { finish(DoctorWorkflow(*this, request).execute()); });
}

DoctorWorkflow::DoctorWorkflow(Manager& manager, DoctorRequest request)
    : Workflow(manager), request_(std::move(request)) {}

Result<void> DoctorWorkflow::execute() {
    const auto report = internal::diagnostics::runDoctor({.workDir = request_.workDir});
    const std::string summary = "Diagnostics: " + internal::diagnostics::reportSummary(report);

    Result<void> bundled;
    if (!request_.bundleFile.empty()) {
        auto masked = internal::diagnostics::writeBundle(request_.bundleFile,
                                                         {.workDir = request_.workDir, .report = report});
        const std::string file = internal::common::printable(request_.bundleFile);
        if (masked) {
            manager_.logSuccess("Diagnostics bundle written to " + file);
            manager_.logInfo(maskedValuesLine(*masked));
        } else {
            bundled = std::unexpected(masked.error());
            manager_.logError(internal::common::printable(bundled.error().message()));
        }
    }

    manager_.ui_.showDiagnostics(report);
    if (report.hasFailure())
        manager_.logError(summary);
    else if (report.count(internal::diagnostics::Level::Warning) > 0)
        manager_.logWarning(summary);
    else
        manager_.logSuccess(summary);

    if (!bundled) return bundled;
    if (report.hasFailure()) return fail(internal::diagnostics::reportSummary(report));
    return {};
}

}  // namespace workflows
