// Before the platform's containers start: the host ports its Compose file
// publishes that another program already holds, named with that program, as
// the doctor names them, so that the operator reads the cause before docker
// fails on it.
#include "internal/diagnostics/doctor.hpp"
#include "internal/diagnostics/facts.hpp"
#include "internal/docker/published_ports.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/manager.hpp"

namespace workflows {

void Manager::warnAboutTakenPorts(const Config& record, const std::string& installDir,
                                  const DockerContext& context) {
    // A stack publishes through the cluster's ingress, and an engine elsewhere
    // on its own machine's sockets, not on this machine's.
    if (isStackInstallation(record) || !internal::diagnostics::engineIsLocal(context.name)) return;
    // A Compose file Compose cannot read fails the start itself, with its own words.
    auto ports = internal::docker::PublishedHostPorts(installDir);
    if (!ports || ports->empty()) return;
    const auto checks = internal::diagnostics::checkPorts(
        {.ports = *ports, .installDir = installDir, .dockerContext = context.name});
    for (const auto& check : checks) {
        if (check.level == internal::diagnostics::Level::Ok) continue;
        logWarning(check.name + " is already in use: " + check.detail + ". " + check.fix);
    }
}

}  // namespace workflows
