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

// Writes the bundle and says in the log how it went, with what was masked.
Result<void> writeBundleLogged(Manager& manager, const std::string& bundleFile, const std::string& workDir,
                               const internal::diagnostics::Report& report) {
    auto masked = internal::diagnostics::writeBundle(bundleFile, {.workDir = workDir, .report = report});
    if (!masked) {
        manager.logError(internal::common::printable(masked.error().message()));
        return std::unexpected(masked.error());
    }
    manager.logSuccess("Diagnostics bundle written to " + internal::common::printable(bundleFile));
    manager.logInfo(maskedValuesLine(*masked));
    return {};
}

}  // namespace

void Manager::handleSaveBundle(const std::string& bundleFile, const internal::diagnostics::Report& report) {
    const std::string file = internal::common::printable(bundleFile);
    logInfo("Writing the diagnostics bundle to " + file + "...");
    tasks_.run([this, bundleFile, file, report, workDir = settings().workDir] {
        auto written = writeBundleLogged(*this, bundleFile, workDir, report);
        if (written)
            showInfo("Bundle Saved", "The diagnostics bundle was written to " + file +
                                         ".\n\nIts secrets are masked: attach it to a support request.");
        else
            showError("Bundle Not Saved",
                      "Could not write the diagnostics bundle: " +
                          internal::common::printable(written.error().message()) +
                          "\n\nChoose a folder you may write to and press Save Bundle again.");
        finish(written);
    });
}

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
    if (!request_.bundleFile.empty())
        bundled = writeBundleLogged(manager_, request_.bundleFile, request_.workDir, report);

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
