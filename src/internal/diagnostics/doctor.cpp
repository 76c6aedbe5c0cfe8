// Runs the checks: the children and the resolver at once, the files meanwhile.
#include "internal/diagnostics/doctor.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>

#include "internal/backup/rollback_journal.hpp"
#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/config/config.hpp"
#include "internal/config/update_journal.hpp"
#include "internal/diagnostics/checks.hpp"
#include "internal/diagnostics/facts.hpp"
#include "internal/docker/containers.hpp"
#include "internal/docker/context.hpp"

namespace internal::diagnostics {
namespace {

// What lstat says is at `path`: "" for what `wanted` accepts, else what is wrong.
std::string entryProblem(const std::string& path, bool directory) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? "is missing" : std::string(std::strerror(errno));
    if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return directory ? "is not a directory" : "is not a regular file";
    return {};
}

CheckResult checkInstallDir(const std::string& installDir) {
    if (const std::string problem = entryProblem(installDir, true); !problem.empty())
        return installDirCheck(installDir, problem, {});
    std::vector<std::string> problems;
    for (const char* file : {"compose.yaml", ".env", "velun.env"})
        if (const std::string problem = entryProblem(common::joinPath(installDir, file), false);
            !problem.empty())
            problems.push_back(std::string(file) + " " + problem);
    return installDirCheck(installDir, {}, problems);
}

// The platform's containers as the engine lists them by the installation's label.
Result<std::vector<docker::ContainerInfo>> ownContainers(const std::string& installDir,
                                                         const std::string& context,
                                                         std::chrono::seconds limit) {
    const auto arguments = docker::dockerPsArguments(docker::projectDirectoryOf(installDir, context));
    auto output = readCappedOutput(cappedDockerCommand(arguments, context, limit), limit);
    if (!output) return std::unexpected(output.error());
    return docker::parseDockerPs(*output);
}

PortFacts portFacts(int port, bool engineLocal, const std::vector<Listener>& listening,
                    const std::optional<Result<std::vector<docker::ContainerInfo>>>& containers,
                    const std::string& procRoot) {
    PortFacts facts{.port = port, .engineLocal = engineLocal};
    if (!engineLocal) return facts;
    const auto listener = std::find_if(listening.begin(), listening.end(),
                                       [&](const Listener& candidate) { return candidate.port == port; });
    facts.listening = listener != listening.end();
    if (!facts.listening) return facts;
    facts.containersKnown = containers && *containers;
    if (facts.containersKnown)
        for (const auto& container : **containers) {
            const auto published = publishedPorts(container.ports);
            if (container.state == "running" &&
                std::find(published.begin(), published.end(), port) != published.end())
                facts.ownContainers.push_back(container.name.empty() ? container.service : container.name);
        }
    facts.holder = socketHolder(procRoot, listener->inode);
    facts.heldByDockerProxy = facts.holder.starts_with("docker-proxy ");
    return facts;
}

std::vector<CheckResult> portChecks(
    const std::vector<int>& ports, bool engineLocal, const std::vector<Listener>& listening,
    const std::optional<Result<std::vector<docker::ContainerInfo>>>& containers,
    const std::string& procRoot) {
    std::vector<CheckResult> checks;
    for (const int port : ports)
        checks.push_back(portCheck(portFacts(port, engineLocal, listening, containers, procRoot)));
    return checks;
}

}  // namespace

std::vector<CheckResult> checkPorts(const PortInputs& inputs) {
    const bool local = engineIsLocal(inputs.dockerContext);
    const auto listening = local ? listeners(inputs.procRoot) : std::vector<Listener>{};
    const bool taken = std::any_of(inputs.ports.begin(), inputs.ports.end(), [&](int port) {
        return std::any_of(listening.begin(), listening.end(),
                           [&](const Listener& listener) { return listener.port == port; });
    });
    std::optional<Result<std::vector<docker::ContainerInfo>>> containers;
    if (taken && !inputs.installDir.empty())
        containers = ownContainers(inputs.installDir, inputs.dockerContext, inputs.childLimit);
    return portChecks(inputs.ports, local, listening, containers, inputs.procRoot);
}

Report runDoctor(const DoctorInputs& inputs) {
    const std::string recordPath = config::configFilePath(inputs.workDir);
    struct stat recordStatus {};
    const bool missingRecord = ::lstat(recordPath.c_str(), &recordStatus) != 0 && errno == ENOENT;
    const Result<config::Config> record =
        missingRecord ? Result<config::Config>(std::unexpected(common::Error("no record")))
                      : config::LoadConfig(inputs.workDir);
    const std::string context = record ? docker::resolveContext(record->InstallDir).name
                                       : common::environmentVariable("VELUN_DOCKER_CONTEXT");
    const bool local = engineIsLocal(context);
    const auto limit = inputs.childLimit;

    auto engine = std::async(std::launch::async, [&] { return probeEngine(context, limit); });
    auto compose = std::async(std::launch::async, [&] { return probeCompose(context, limit); });
    std::optional<std::future<Result<std::vector<docker::ContainerInfo>>>> containers;
    std::optional<std::future<std::vector<NameFacts>>> names;
    std::optional<std::future<AdminFacts>> admin;
    if (record) {
        containers =
            std::async(std::launch::async, [&] { return ownContainers(record->InstallDir, context, limit); });
        names = std::async(std::launch::async, [&] {
            return resolveNames(hosts::GetVelunHosts(record->BaseURL), inputs.nameLimit);
        });
        admin = std::async(std::launch::async, [&] {
            return probeAdminAddress(record->BaseURL, record->IPAddress, inputs.adminLimit);
        });
    }

    Report report;
    const EngineFacts engineFacts = engine.get();
    report.checks.push_back(engineCheck(engineFacts));
    report.checks.push_back(composeCheck(compose.get()));
    report.checks.push_back(groupCheck(probeGroup(engineFacts.reachable)));
    report.checks.push_back(diskCheck(probeDisk(engineFacts.rootDir, local)));
    std::optional<Result<std::vector<docker::ContainerInfo>>> containerList;
    if (containers) containerList = containers->get();
    const auto listening = local ? listeners(inputs.procRoot) : std::vector<Listener>{};
    for (auto& check : portChecks(inputs.ports, local, listening, containerList, inputs.procRoot))
        report.checks.push_back(std::move(check));
    report.checks.push_back(recordCheck(recordPath, record, missingRecord));
    if (record) {
        report.checks.push_back(checkInstallDir(record->InstallDir));
        report.checks.push_back(updateCheck(config::LoadUpdateJournal(inputs.workDir)));
        report.checks.push_back(rollbackCheck(backup::LoadRollbackJournal(inputs.workDir)));
        report.checks.push_back(hostsCheck(inputs.hostsPath,
                                           common::readRegularFile(inputs.hostsPath, 16 * 1024 * 1024),
                                           record->BaseURL, record->IPAddress));
        report.checks.push_back(namesCheck(names->get(), record->IPAddress));
        report.checks.push_back(adminCheck(admin->get(), std::chrono::system_clock::now()));
    } else {
        report.checks.push_back(updateCheck(config::LoadUpdateJournal(inputs.workDir)));
        report.checks.push_back(rollbackCheck(backup::LoadRollbackJournal(inputs.workDir)));
    }
    report.checks.push_back(clockCheck(engineFacts));
    return report;
}

}  // namespace internal::diagnostics
