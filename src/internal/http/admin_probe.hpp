// Whether the admin interface answers at the recorded address, asked over
// HTTPS with the name pinned to that address.
#pragma once

#include <chrono>
#include <string>

#include "internal/common/error.hpp"

namespace internal::http {

using common::Result;

struct ProbeResult {
    // The HTTP status of the answer; any status counts as answering.
    long status = 0;
    // The server certificate's subject and expiry, escaped for printing ("" when not seen).
    std::string certificateSubject;
    std::string certificateExpiry;
    std::chrono::milliseconds elapsed{0};
};

// The longest a probe may be given, whatever the caller asks.
inline constexpr std::chrono::seconds kMaxProbeTime{30};

// Sends GET https://<host>:<port>/ to `ip` alone (the name pinned to it for this
// request, whatever the resolver says), without verifying the certificate but
// reporting it, through no proxy, following no redirect, ending after `timeout`
// (at most kMaxProbeTime). Fails with "admin address https://<host>/ did not
// answer at <ip>: <reason>", or with the loader's error when the download
// module cannot be loaded.
Result<ProbeResult> probeAdmin(const std::string& host, const std::string& ip, unsigned port,
                               std::chrono::milliseconds timeout);

}  // namespace internal::http
