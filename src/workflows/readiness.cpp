// Waiting for the platform: the container listing polled cheaply (one quick
// `docker ps`, or the stack's services), judged by the readiness rules.
#include "workflows/readiness.hpp"

#include <cerrno>
#include <optional>
#include <thread>

#include "internal/common/interruption.hpp"
#include "internal/common/printable.hpp"
#include "internal/docker/compose.hpp"
#include "internal/docker/logs.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "internal/http/admin_probe.hpp"
#include "internal/process/process.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/installation_kind.hpp"

namespace workflows {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kHttpsPort = 443;
// One probe of the admin address may take this long at most.
constexpr auto kProbeTime = 5s;
// A log line longer than this is cut: the dialog is for reading, not for a dump.
constexpr std::size_t kLogLineLimit = 300;
constexpr std::size_t kLogReadLimit = 256 * 1024;

long secondsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
}

// The last `count` lines of `text`, each cut to kLogLineLimit and escaped.
std::string lastLines(const std::string& text, int count) {
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    const std::size_t first = lines.size() > static_cast<std::size_t>(count) ? lines.size() - count : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        const bool cut = line.size() > kLogLineLimit;
        if (cut) line = line.substr(0, kLogLineLimit);
        tail += "    " + internal::common::printable(line) + (cut ? " [...]" : "") + "\n";
    }
    return tail;
}

}  // namespace

ReadinessWorkflow::ReadinessWorkflow(Manager& manager, Config record, DockerContext context,
                                     std::chrono::seconds timeout)
    : Workflow(manager), record_(std::move(record)), context_(std::move(context)), timeout_(timeout) {}

bool ReadinessWorkflow::look(Clock::time_point deadline, std::string& progress) {
    auto listed = internal::docker::ListEngineContainers(record_.InstallDir, context_);
    if (!listed) {
        progress = "Waiting for Docker: " + internal::common::printable(listed.error().message());
        return false;
    }
    readiness_ = internal::docker::assessReadiness(*listed);
    progress = internal::docker::progressLine(readiness_);
    if (!readiness_.ready()) return false;
    // No container at all: nothing of the platform to ask.
    if (listed->empty()) return true;

    // The admin address holds the wait only where the platform publishes
    // HTTPS itself; otherwise it is served from elsewhere and only reported.
    const bool servedHere = internal::docker::publishesHostPort(*listed, kHttpsPort);
    if (adminReported_ && !servedHere) return true;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto probe =
        internal::http::probeAdmin("admin." + record_.BaseURL, record_.IPAddress, kHttpsPort,
                                   std::clamp<std::chrono::milliseconds>(remaining, 100ms, kProbeTime));
    if (probe) {
        adminWaiting_.clear();
        if (!adminReported_) {
            const std::string certificate =
                probe->certificateSubject.empty()
                    ? ""
                    : "; certificate " + probe->certificateSubject + ", expires " + probe->certificateExpiry;
            manager_.logInfo("Admin address answers (HTTP " + std::to_string(probe->status) + ")" +
                             certificate);
        }
        adminReported_ = true;
        return true;
    }
    if (!servedHere) {
        manager_.logWarning(probe.error().message());
        adminReported_ = true;
        return true;
    }
    adminWaiting_ = probe.error().message();
    progress += "; waiting for the admin address";
    return false;
}

Result<void> ReadinessWorkflow::execute() {
    if (timeout_.count() <= 0) return {};
    const auto started = Clock::now();
    const auto deadline = started + timeout_;
    std::string shown;
    std::optional<Clock::time_point> stoppedSince;
    waitedSeconds_ = timeout_.count();
    gaveUpEarly_ = false;
    interrupted_ = false;
    for (;;) {
        std::string progress;
        if (look(deadline, progress)) {
            // An installation without containers has nothing to wait for and nothing to say.
            if (!readiness_.services.empty())
                manager_.logSuccess("Platform ready in " + std::to_string(secondsSince(started)) + " s");
            return {};
        }
        if (progress != shown) {
            manager_.logInfo(progress);
            shown = progress;
        }
        const auto now = Clock::now();
        if (!readiness_.anyStopped()) {
            stoppedSince.reset();
        } else if (!stoppedSince) {
            stoppedSince = now;
        } else if (now - *stoppedSince >= kStoppedGrace) {
            // Waiting on would only run out the clock.
            gaveUpEarly_ = true;
            waitedSeconds_ = secondsSince(started);
            break;
        }
        if (now >= deadline) break;
        // Ctrl-C or SIGTERM ends the waiting only: the platform runs on.
        if (internal::common::interruptionRequested()) {
            interrupted_ = true;
            waitedSeconds_ = secondsSince(started);
            break;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, deadline - now));
    }

    notReady_.clear();
    std::string names;
    for (const auto& service : readiness_.waiting()) {
        const std::string name = internal::common::printable(service.service);
        const std::string state = internal::common::printable(service.state);
        names += (names.empty() ? "" : ", ") + name + " (" + state + ")";
        notReady_.push_back({name, state, logTailOf(service.service)});
    }
    if (!adminWaiting_.empty()) {
        names += std::string(names.empty() ? "" : ", ") + "the admin address";
        notReady_.push_back({"admin address", adminWaiting_, ""});
    }
    const std::string after = "Platform not ready after " + std::to_string(waitedSeconds_) + " s";
    manager_.logWarning(after + ": " + names);
    return std::unexpected(notReady(after));
}

void ReadinessWorkflow::showNotReady(const std::string& done, const std::string& afterwards) {
    std::string message =
        done + ", but these were not ready after " + std::to_string(waitedSeconds_) + " s:\n";
    for (const auto& service : notReady_) {
        message += "\n" + service.service + ": " + service.state + "\n";
        if (!service.logTail.empty()) message += "  Last log lines:\n" + service.logTail;
    }
    if (gaveUpEarly_)
        message += "\nThe wait ended early: a service stopped with a failure, and nothing starts it again.\n";
    if (interrupted_)
        message += std::string("\nThe wait ended early: ") + internal::common::kInterruptedText +
                   "; the platform runs on.";
    else
        message += "\nMend the cause their log lines show, then start VELUN again.";
    if (!afterwards.empty()) message += "\n\n" + afterwards;
    manager_.showWarning("Platform Not Ready", message);
}

std::string ReadinessWorkflow::logTailOf(const std::string& service) const {
    const bool stack = isStackInstallation(record_);
    const std::string stackName = stack ? internal::docker::swarm::StackNameFor(record_.InstallDir) : "";
    auto commands = internal::docker::buildLogCommands(
        record_.InstallDir, stack ? record_.DockerContext : context_.name,
        {.services = {service}, .tail = std::to_string(kLogLines)}, stackName);
    if (!commands) return "    (no log: " + internal::common::printable(commands.error().message()) + ")\n";
    auto output = internal::process::readProcessOutput(commands->front(), {}, kLogReadLimit);
    if (!output) return "    (no log: " + internal::common::printable(output.error().message()) + ")\n";
    return lastLines(*output, kLogLines);
}

// ETIME (a timer that expired) is what no step of ours hands up as its own failure, so it marks
// this one ending, as ECANCELED marks a question answered no.
internal::common::Error notReady(const std::string& what) {
    return internal::common::Error::fromErrno(what, ETIME);
}

bool isNotReady(const internal::common::Error& error) { return error.innermostOsError() == ETIME; }

}  // namespace workflows

namespace workflows {

Result<void> Manager::waitUntilReady(const Config& record, int timeoutSeconds,
                                     const std::function<void()>& announce, const std::string& done,
                                     const std::string& afterwards) {
    ReadinessWorkflow readiness(*this, record, useRecordedDockerContext(record),
                                std::chrono::seconds(timeoutSeconds));
    auto ready = readiness.execute();
    // One ending: a success dialog beside the warning would say both.
    if (ready)
        announce();
    else
        readiness.showNotReady(done, afterwards);
    return ready;
}

}  // namespace workflows
