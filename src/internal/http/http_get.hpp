// One GET request through libcurl in the download module, set up the way every
// request of the downloader is: the program's User-Agent, redirects, protocols
// and time limits.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::http {

using common::Result;

// Takes the body of a 200 response piece by piece; an error stops the transfer.
using BodySink = std::function<Result<void>(std::string_view chunk)>;

// Sends GET `url` with the header User-Agent "VELUN-CLI/<major>.<minor>" and gives the
// status of the final response. Redirects are followed (at most ten, http and
// https only) and the proxy variables of the environment apply. The body reaches
// `sink` only when the final status is 200; any other body is not read.
// Fails with `Get "<url>": <reason>` when the request cannot be sent or the
// transfer breaks off, with the sink's own error when the sink fails, and with
// the loader's error when the download module cannot be loaded.
Result<long> httpGet(const std::string& url, const BodySink& sink);

}  // namespace internal::http
