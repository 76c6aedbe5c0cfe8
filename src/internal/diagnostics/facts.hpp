// Gathering the facts the doctor's checks judge: what the engine and Compose
// say, which sockets listen and who holds them, the groups, the free space,
// how the platform's names resolve. Every child is capped in time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/diagnostics/checks.hpp"
#include "internal/process/process.hpp"

namespace internal::diagnostics {

// `docker <args>` on the route of the Docker context (inside the WSL
// distribution for a "wsl:" context), run under coreutils' timeout, which
// ends the child and whatever it started (a Compose plugin) at `limit`.
process::ProcessSpec cappedDockerCommand(const std::vector<std::string>& args,
                                         const std::string& dockerContext, std::chrono::seconds limit);
// `argv` under timeout.
process::ProcessSpec cappedCommand(const std::vector<std::string>& argv, std::chrono::seconds limit);

// Runs a capped command and gives its standard output. Fails with "no answer
// within N s" when the cap ended it, else as readProcessOutput does, the
// program named as the one the cap ran.
Result<std::string> readCappedOutput(const process::ProcessSpec& request, std::chrono::seconds limit,
                                     std::size_t outputLimit = process::kOutputLimit);

// Whether the engine runs on this machine, so that its ports and its data
// directory are ours to look at: no WSL context, and DOCKER_HOST unset or a
// local socket.
bool engineIsLocal(const std::string& dockerContext);

// The facts in `docker info --format '{{json .}}'`, the clock compared with
// `ourTime`, the moment the engine answered as we measured it.
EngineFacts parseEngineInfo(std::string_view json, std::chrono::system_clock::time_point ourTime);
EngineFacts probeEngine(const std::string& dockerContext, std::chrono::seconds limit);

// An RFC 3339 time ("2026-12-16T16:10:11.123456789Z", "...+01:00").
Result<std::chrono::system_clock::time_point> parseRfc3339(std::string_view text);

// The version in `docker compose version` ("Docker Compose version v2.29.7").
std::string parseComposeVersion(std::string_view output);
ComposeFacts probeCompose(const std::string& dockerContext, std::chrono::seconds limit);

GroupFacts probeGroup(bool engineReachable);

// The free space at `path`, or at /var/lib/docker when the engine did not say.
DiskFacts probeDisk(const std::string& path, bool engineLocal);

// A listening TCP socket from /proc/net/tcp or tcp6.
struct Listener {
    int port = 0;
    std::uint64_t inode = 0;

    bool operator==(const Listener&) const = default;
};
// The listening sockets in the text of /proc/net/tcp or /proc/net/tcp6.
std::vector<Listener> parseListeners(std::string_view procNetTcp);
// Every listening socket of this network namespace, read under `procRoot`.
std::vector<Listener> listeners(const std::string& procRoot);
// "<command> (process <pid>)" of a process holding the socket, found through
// <procRoot>/<pid>/fd; "" when none can be seen (another user's, or gone).
std::string socketHolder(const std::string& procRoot, std::uint64_t inode);

// The host ports a container publishes, from Docker's ports text
// ("0.0.0.0:8443->443/tcp, :::8443->443/tcp, 0.0.0.0:5000-5001->5000-5001/tcp").
std::vector<int> publishedPorts(std::string_view ports);

// The admin address asked over HTTPS at the recorded address (the name pinned
// to it), capped at `limit`.
AdminFacts probeAdminAddress(const std::string& baseDomain, const std::string& ip,
                             std::chrono::milliseconds limit);

// getaddrinfo for each name, as a browser asks (any family, addresses that
// this machine can reach), all at once; a name without an answer at the
// deadline is reported as such.
std::vector<NameFacts> resolveNames(const std::vector<std::string>& names, std::chrono::milliseconds limit);

}  // namespace internal::diagnostics
