// Starts a browser launcher as a detached child with the address as argv[1].
#include "workflows/browser.hpp"

#include <optional>

#include "internal/process/process.hpp"

namespace workflows {

using internal::common::Error;
using internal::common::failWrapped;

std::string adminAddress(const std::string& baseDomain) { return "https://admin." + baseDomain; }

internal::common::Result<void> openBrowser(const std::string& address, std::chrono::milliseconds within) {
    std::optional<Error> firstFailure;
    for (const char* launcher : kBrowserLaunchers) {
        // A launcher that started is not yet a browser that opened: xdg-open
        // without a browser behind it says so only by its exit status.
        auto ended = internal::process::startProcessWaitingAtMost({.argv = {launcher, address}}, within);
        if (ended && (!*ended || **ended == 0)) return {};
        const Error failure =
            ended ? Error(std::string(launcher) + ": exit status " + std::to_string(**ended)) : ended.error();
        // The first launcher is the desktop's own choice, so its reason is the telling one.
        if (!firstFailure) firstFailure = failure;
    }
    return failWrapped("failed to open browser: ", *firstFailure);
}

}  // namespace workflows
