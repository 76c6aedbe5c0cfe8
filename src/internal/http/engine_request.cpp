// engineRequest through the download module, which holds libcurl; what goes
// into the request line is checked here, before it reaches the module.
#include "internal/http/engine_request.hpp"

#include <sys/un.h>

#include <algorithm>
#include <optional>

#include "internal/common/printable.hpp"
#include "internal/http/loader.hpp"

namespace internal::http {
namespace {

using common::fail;

struct SinkCall {
    const EngineSink* sink;
    std::optional<common::Error> error;
};

int passToSink(void* context, long status, const char* data, size_t length) {
    auto* call = static_cast<SinkCall*>(context);
    if (auto taken = (*call->sink)(status, std::string_view(data, length)); !taken) {
        call->error = std::move(taken.error());
        return 1;
    }
    return 0;
}

bool isRequestTarget(std::string_view target) {
    return target.starts_with('/') && target.size() <= 4096 &&
           std::ranges::all_of(target, [](char c) { return c > ' ' && c < 0x7f; });
}

}  // namespace

Result<EngineAnswer> engineRequest(const EngineRequest& request, const EngineSink& sink) {
    const std::string failure =
        "could not talk to the Docker engine at " + common::printable(request.socketPath) + ": ";
    // A path libcurl would cut at a NUL or that no socket address can hold is refused whole.
    if (request.socketPath.empty() || request.socketPath.find('\0') != std::string::npos ||
        request.socketPath.size() >= sizeof(sockaddr_un{}.sun_path))
        return fail(failure + "not a socket path");
    if (request.method != "GET" && request.method != "POST" && request.method != "DELETE")
        return fail(failure + "not a method: " + common::printable(request.method));
    if (!isRequestTarget(request.target)) return fail(failure + "not a request target");

    auto module = downloadModule();
    if (!module) return fail(module.error());
    const VelunEngineRequest asked{
        .socketPath = request.socketPath.c_str(),
        .method = request.method.c_str(),
        .target = request.target.c_str(),
        .body = request.method == "POST" ? request.body.data() : nullptr,
        .bodyLength = request.body.size(),
        .stopFd = request.stopFd,
        .connectTimeoutMilliseconds = static_cast<long>(request.connectTimeout.count()),
        .stallSeconds = static_cast<long>(request.stall.count()),
        .timeoutMilliseconds = static_cast<long>(request.timeLimit.count()),
    };
    SinkCall call{&sink, std::nullopt};
    EngineAnswer answer;
    char reason[512] = {};
    const int outcome =
        (*module)->engineRequest(&asked, passToSink, &call, &answer.status, reason, sizeof reason);
    if (call.error) return fail(std::move(*call.error));
    switch (outcome) {
        case kVelunGetNotConnected:
            return EngineAnswer{};
        case kVelunGetFailed:
            return fail(failure + common::printable(reason));
        case kVelunGetStoppedBySink:
            answer.stopped = true;
            break;
        default:
            break;
    }
    answer.connected = true;
    return answer;
}

}  // namespace internal::http
