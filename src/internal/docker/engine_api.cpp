// The engine's socket found through the CLI, and small requests to it.
#include "internal/docker/engine_api.hpp"

#include <sys/un.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "internal/common/printable.hpp"
#include "internal/http/engine_request.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {
namespace {

using common::fail;

// Finds the Unix socket the docker CLI would use and exchanges single, bounded requests with it.
// localEngineSocket gives a path that askEngine can connect to; askEngine gathers the answer's
// pieces into one reply, and engineErrorText turns the body of a refused request into a line for
// the operator. The functions keep no state between calls.
constexpr std::string_view kUnixScheme = "unix://";
// A small request that takes longer than this has met a stuck engine.
constexpr auto kSmallRequestLimit = std::chrono::seconds(30);
constexpr std::size_t kShownMessageBytes = 512;

bool isSocketPath(std::string_view path) {
    // The strict comparison leaves room for the terminating null: where sun_path has 108 bytes, as
    // on Linux, the longest path accepted has 107.
    return path.starts_with('/') && path.size() < sizeof(sockaddr_un{}.sun_path) &&
           std::ranges::none_of(path,
                                [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; });
}

}  // namespace

std::optional<std::string> localEngineSocket(const ResolvedContext& context) {
    if (isWslContext(context.name)) return std::nullopt;
    auto answer = process::readProcessOutput(
        {.argv = {"docker", "context", "inspect", "--format", "{{.Endpoints.docker.Host}}"}}, {}, 4096);
    if (!answer) return std::nullopt;
    // The CLI ends its line with a line feed, which isSocketPath would refuse as a control
    // character.
    std::string host = *answer;
    while (!host.empty() && (host.back() == '\n' || host.back() == '\r')) host.pop_back();
    if (!host.starts_with(kUnixScheme)) return std::nullopt;
    host.erase(0, kUnixScheme.size());
    if (!isSocketPath(host)) return std::nullopt;
    return host;
}

Result<EngineReply> askEngine(const std::string& socket, const std::string& method, const std::string& target,
                              const std::string& body) {
    EngineReply reply;
    const http::EngineRequest request{.socketPath = socket,
                                      .method = method,
                                      .target = target,
                                      .body = body,
                                      .stopFd = -1,
                                      .connectTimeout = std::chrono::milliseconds(5000),
                                      .stall = kSmallRequestLimit,
                                      .timeLimit = kSmallRequestLimit};
    auto answer = http::engineRequest(request, [&](long, std::string_view piece) -> Result<void> {
        // Checked before appending, so the body never grows past the limit, however the engine
        // cuts its answer into pieces.
        if (reply.body.size() + piece.size() > kEngineReplyLimit)
            return fail("the Docker engine's answer to " + method + " " + common::printable(target) +
                        " is larger than " + std::to_string(kEngineReplyLimit / 1024) + " KiB");
        reply.body.append(piece);
        return {};
    });
    // Only a failed exchange is an error here. An unanswered socket or a status such as 404 comes
    // back as a normal reply, so callers must look at `connected` first and then at `status`.
    if (!answer) return std::unexpected(answer.error());
    reply.connected = answer->connected;
    reply.status = answer->status;
    return reply;
}

std::string engineErrorText(long status, std::string_view body) {
    std::string message;
    // With exceptions turned off, text that is not JSON gives a discarded value; is_object() is
    // then false and the raw text is used instead.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("message") && parsed["message"].is_string())
        message = parsed["message"].get<std::string>();
    else
        message = std::string(body.substr(0, kShownMessageBytes));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // Only a message taken from JSON can still be too long here, since raw text was already cut to
    // 512 bytes.
    if (message.size() > kShownMessageBytes) message = message.substr(0, kShownMessageBytes) + "...";
    // {"message":""} with status 500 ends up as "Error response from daemon: status 500".
    if (message.empty()) message = "status " + std::to_string(status);
    return "Error response from daemon: " + common::printable(message);
}

bool isContainerId(std::string_view id) {
    // 12 digits is the short form and 64 the full one. The narrow alphabet also lets
    // EngineArchive::open put an ID into a request path without escaping.
    return id.size() >= 12 && id.size() <= 64 &&
           std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace internal::docker
