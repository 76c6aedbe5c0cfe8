// Starts a browser launcher as a detached child with the address as argv[1].
#include "workflows/browser.hpp"

#include <optional>

#include "internal/process/process.hpp"

namespace workflows {

using internal::common::Error;
using internal::common::failWrapped;

std::string adminAddress(const std::string& baseDomain) { return "https://admin." + baseDomain; }

internal::common::Result<void> openBrowser(const std::string& address) {
    std::optional<Error> firstFailure;
    for (const char* launcher : kBrowserLaunchers) {
        auto started = internal::process::startProcess(
            {.argv = {launcher, address}, .output = internal::process::Output::Discarded});
        if (started) return {};
        // The first launcher is the desktop's own choice, so its reason is the telling one.
        if (!firstFailure) firstFailure = started.error();
    }
    return failWrapped("failed to open browser: ", *firstFailure);
}

}  // namespace workflows
