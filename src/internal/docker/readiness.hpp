// Whether the platform is up, decided from its containers as the engine lists
// them (Compose containers, or a Swarm stack's tasks in the same shape).
#pragma once

#include <string>
#include <vector>

#include "internal/docker/containers.hpp"

namespace internal::docker {

// One service of the installation and whether it is up.
struct ServiceReadiness {
    std::string service;
    bool ready = false;
    // "running", "healthy" or "done" (a one-shot that exited 0) when ready;
    // otherwise what it waits on: "starting", "unhealthy", "restarting",
    // "exited (1)", "created", "1/2 replicas", ...
    std::string state;
    // A Compose container that exited with a failure: the engine starts it
    // again only under a restart policy, and then it is listed as restarting,
    // so one that stays exited will never be ready.
    bool stopped = false;

    bool operator==(const ServiceReadiness&) const = default;
};

struct Readiness {
    // Sorted by service name.
    std::vector<ServiceReadiness> services;

    // Every service ready (an installation without containers has nothing to wait for).
    bool ready() const;
    int readyCount() const;
    // The services not ready yet, in order.
    std::vector<ServiceReadiness> waiting() const;
    // Whether a service stopped with a failure (ServiceReadiness::stopped).
    bool anyStopped() const;
};

// Decides each service from its containers: every container runs and is not
// restarting, one with a health check is healthy, and a one-shot that exited 0
// counts as done. A Swarm service is ready at its desired replicas with every
// task running (a finished task counts as done). A container without a service
// name stands for a service of its own, under its container name.
Readiness assessReadiness(const std::vector<ContainerInfo>& containers);

// The exit status in Docker's "Exited (N) ..." text, or -1 when there is none.
int exitStatusOf(const std::string& status);

// One line of progress: "3 of 5 services ready; waiting for db: starting"
// (only the first service still waited for is named), or "5 of 5 services ready".
std::string progressLine(const Readiness& readiness);

// Whether any container publishes `port` on the host ("0.0.0.0:443->443/tcp", "*:443->8443/tcp").
bool publishesHostPort(const std::vector<ContainerInfo>& containers, int port);

}  // namespace internal::docker
