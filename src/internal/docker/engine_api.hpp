// Talking to the local engine's API socket directly, for the few requests
// where a `docker` process in between costs more than the work: a helper
// container made and removed, a volume's tree streamed out. Only where the
// docker CLI itself would talk to that socket; everything else goes through
// the CLI as before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/common/error.hpp"
#include "internal/docker/context.hpp"

namespace internal::docker {

using common::Result;

// The path of the Unix socket the docker CLI talks to for this context, asked
// of the CLI (`docker context inspect`), so that DOCKER_HOST, DOCKER_CONTEXT
// and the CLI's own current context count just as they do for every docker
// command. Nothing for a WSL context, an engine elsewhere (tcp, ssh), or a CLI
// that cannot tell; the caller then uses the CLI.
std::optional<std::string> localEngineSocket(const ResolvedContext& context);

// What the engine answered to one small request.
struct EngineReply {
    bool connected = false;  // false: nothing answered at the socket, nothing was sent
    long status = 0;
    std::string body;  // at most kEngineReplyLimit bytes
};
inline constexpr std::size_t kEngineReplyLimit = 1024 * 1024;

// One request whose answer is small, ending after 30 s in all.
Result<EngineReply> askEngine(const std::string& socket, const std::string& method, const std::string& target,
                              const std::string& body = {});

// An error answer's reason, as the CLI shows it: "Error response from daemon:
// <message>", its message printable and cut short.
std::string engineErrorText(long status, std::string_view body);

// A container ID as the engine gives it: 12 to 64 lower-case hex digits.
bool isContainerId(std::string_view id);

}  // namespace internal::docker
