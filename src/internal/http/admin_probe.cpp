// The admin probe through the download module, which holds libcurl.
#include "internal/http/admin_probe.hpp"

#include <algorithm>

#include "build_settings.hpp"
#include "internal/common/printable.hpp"
#include "internal/http/loader.hpp"

namespace internal::http {

using common::fail;

Result<ProbeResult> probeAdmin(const std::string& host, const std::string& ip, unsigned port,
                               std::chrono::milliseconds timeout) {
    const std::string shownPort = port == 443 ? "" : ":" + std::to_string(port);
    const std::string what = "admin address https://" + common::printable(host) + shownPort +
                             "/ did not answer at " + common::printable(ip) + ": ";
    // A NUL inside either would cut the text libcurl reads short and aim the request elsewhere.
    if (host.empty() || ip.empty() || host.find('\0') != std::string::npos ||
        ip.find('\0') != std::string::npos || host.find_first_of(":/ ") != std::string::npos || port == 0 ||
        port > 65535)
        return fail(what + "not a usable host name, address or port");
    auto module = downloadModule();
    if (!module) return fail(module.error());

    const auto limit = std::clamp(timeout, std::chrono::milliseconds(1),
                                  std::chrono::duration_cast<std::chrono::milliseconds>(kMaxProbeTime));
    const VelunProbeRequest request{host.c_str(), ip.c_str(), port, static_cast<long>(limit.count()),
                                    build_settings::kUserAgent};
    VelunProbeReport report{};
    char reason[512] = {};
    const auto started = std::chrono::steady_clock::now();
    const int outcome = (*module)->probe(&request, &report, reason, sizeof reason);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (outcome != 0) return fail(what + common::printable(reason));

    report.certificateSubject[sizeof report.certificateSubject - 1] = '\0';
    report.certificateExpiry[sizeof report.certificateExpiry - 1] = '\0';
    return ProbeResult{report.status, common::printable(report.certificateSubject),
                       common::printable(report.certificateExpiry), elapsed};
}

}  // namespace internal::http
