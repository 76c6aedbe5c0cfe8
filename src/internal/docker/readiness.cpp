// The readiness rules over a container listing.
#include "internal/docker/readiness.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "internal/common/printable.hpp"

namespace internal::docker {
namespace {

// One container's or task's verdict: ready, the word that says why (or why
// not), and whether it stopped for good.
struct Verdict {
    bool ready = false;
    std::string word;
    bool stopped = false;
};

Verdict judge(const ContainerInfo& container) {
    const std::string& state = container.state;
    if (state == "running") {
        if (container.health.empty() || container.health == "healthy")
            return {true, container.health.empty() ? "running" : "healthy"};
        return {false, container.health};
    }
    if (state == "exited") {
        const int status = exitStatusOf(container.status);
        if (status == 0) return {true, "done"};
        return {false, status > 0 ? "exited (" + std::to_string(status) + ")" : "exited", true};
    }
    // A Swarm task that ran to its end, as a one-shot service's does.
    if (state == "complete") return {true, "done"};
    return {false, state.empty() ? "unknown" : state};
}

// "running/desired" of a Swarm service, or nothing when the text is not that (a Compose container).
std::optional<std::pair<int, int>> replicasOf(const std::string& replicas) {
    const auto slash = replicas.find('/');
    if (slash == std::string::npos) return std::nullopt;
    int running = 0;
    int desired = 0;
    const char* begin = replicas.data();
    const char* end = begin + replicas.size();
    const auto first = std::from_chars(begin, begin + slash, running);
    const auto second = std::from_chars(begin + slash + 1, end, desired);
    if (first.ec != std::errc{} || first.ptr != begin + slash || second.ec != std::errc{} ||
        second.ptr != end)
        return std::nullopt;
    return std::pair{running, desired};
}

// A Swarm task: the manager's count of running replicas decides, since a task
// listed beside them may be one being replaced; a health check, where the task
// has one, still has to pass.
Verdict judgeTask(const ContainerInfo& task, std::pair<int, int> replicas) {
    if (replicas.first < replicas.second)
        return {false, std::to_string(replicas.first) + "/" + std::to_string(replicas.second) + " replicas"};
    if (task.state == "complete") return {true, "done"};
    if (!task.health.empty() && task.health != "healthy") return {false, task.health};
    return {true, task.health.empty() ? "running" : "healthy"};
}

}  // namespace

bool Readiness::ready() const {
    return std::ranges::all_of(services, [](const ServiceReadiness& service) { return service.ready; });
}

int Readiness::readyCount() const {
    return static_cast<int>(
        std::ranges::count_if(services, [](const auto& service) { return service.ready; }));
}

bool Readiness::anyStopped() const {
    return std::ranges::any_of(services, [](const ServiceReadiness& service) { return service.stopped; });
}

std::vector<ServiceReadiness> Readiness::waiting() const {
    std::vector<ServiceReadiness> result;
    std::ranges::copy_if(services, std::back_inserter(result),
                         [](const auto& service) { return !service.ready; });
    return result;
}

int exitStatusOf(const std::string& status) {
    // "Exited (137) 2 seconds ago"
    const auto open = status.find('(');
    const auto close = status.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return -1;
    int value = -1;
    const char* begin = status.data() + open + 1;
    const auto [end, error] = std::from_chars(begin, status.data() + close, value);
    if (error != std::errc{} || end != status.data() + close || value < 0) return -1;
    return value;
}

Readiness assessReadiness(const std::vector<ContainerInfo>& containers) {
    std::map<std::string, ServiceReadiness> byService;
    for (const auto& container : containers) {
        const std::string name = container.service.empty() ? container.name : container.service;
        auto [entry, fresh] = byService.try_emplace(name, ServiceReadiness{name, true, ""});
        ServiceReadiness& service = entry->second;
        const auto replicas = replicasOf(container.replicas);
        const Verdict verdict = replicas ? judgeTask(container, *replicas) : judge(container);
        service.stopped = service.stopped || verdict.stopped;
        if (!service.ready) continue;  // the first reason it waits is the one shown
        if (!verdict.ready) {
            service.ready = false;
            service.state = verdict.word;
        } else if (fresh || service.state == "done") {
            // A running container says more about a service than a finished one.
            service.state = verdict.word;
        }
    }
    Readiness readiness;
    for (auto& [name, service] : byService) readiness.services.push_back(std::move(service));
    return readiness;
}

std::string progressLine(const Readiness& readiness) {
    std::string line = std::to_string(readiness.readyCount()) + " of " +
                       std::to_string(readiness.services.size()) + " services ready";
    const auto waiting = readiness.waiting();
    if (!waiting.empty())
        line += "; waiting for " + common::printable(waiting.front().service) + ": " +
                common::printable(waiting.front().state);
    return line;
}

bool publishesHostPort(const std::vector<ContainerInfo>& containers, int port) {
    const std::string published = ":" + std::to_string(port) + "->";
    return std::ranges::any_of(containers, [&](const ContainerInfo& container) {
        return container.ports.find(published) != std::string::npos;
    });
}

}  // namespace internal::docker
