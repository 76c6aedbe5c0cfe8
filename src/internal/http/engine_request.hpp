// One request to the Docker engine's API on its Unix socket, through libcurl
// in the download module: the way a backup streams a volume out of a helper
// container without a `docker` process and a pipe between.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::http {

using common::Result;

struct EngineRequest {
    std::string socketPath;
    std::string method;  // GET, POST or DELETE
    std::string target;  // "/containers/ID/archive?path=/x": printable ASCII, no space
    std::string body;    // a POST's JSON
    // Becomes readable to end the transfer at once; -1 for none.
    int stopFd = -1;
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::seconds stall{60};
    // The whole request ends after this long; zero for no limit (a stream).
    std::chrono::milliseconds timeLimit{0};
};

// Takes each piece of the answer with its status, whatever the status; an error stops the transfer.
using EngineSink = std::function<Result<void>(long status, std::string_view piece)>;

struct EngineAnswer {
    // False when nothing answered at the socket (none there, refused, or not
    // ours to connect to): nothing was sent, and `status` is 0.
    bool connected = false;
    long status = 0;
    // The stop descriptor ended it before the answer was whole.
    bool stopped = false;
};

// Fails with "could not talk to the Docker engine at <socket>: <reason>" when
// the request is malformed or the transfer breaks off, with the sink's own
// error when the sink fails, and with the loader's error when the download
// module cannot be loaded.
Result<EngineAnswer> engineRequest(const EngineRequest& request, const EngineSink& sink);

}  // namespace internal::http
