// Restarting, stopping and starting some of the platform's services rather
// than the whole platform: `docker compose restart|stop|start SERVICE...` for
// the installation on the route of its Docker context, or for a Swarm stack
// `docker service update --force` (a stack's services stop and start only
// with the whole stack). The services are checked against the installation's
// own first, so that a name Compose does not know is refused by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/context.hpp"

namespace internal::docker {

using common::Result;

enum class ServiceAction { Restart, Stop, Start };

// "restart", "stop", "start": Compose's command and the word the messages use.
std::string_view serviceActionVerb(ServiceAction action);

// The Compose arguments: the verb, then the services (none: every service).
std::vector<std::string> serviceActionArguments(ServiceAction action,
                                                const std::vector<std::string>& services);

// Fails naming the first of `asked` that is not among `known`, with the known
// ones listed.
Result<void> requireKnownServices(const std::vector<std::string>& asked,
                                  const std::vector<std::string>& known);

// The services of the installation in `installDir`: its Compose files' (Compose
// on the route of `context`), or for a stack the stack's services.
Result<std::vector<std::string>> InstallationServices(const std::string& installDir,
                                                      const ResolvedContext& context);

// Runs the action on `services` of the installation in `installDir` (none:
// every service), once each is known to it. Docker's errors come back unwrapped.
Result<void> RunServiceAction(const std::string& installDir, ServiceAction action,
                              const std::vector<std::string>& services, const ResolvedContext& context,
                              bool verbose);

}  // namespace internal::docker
