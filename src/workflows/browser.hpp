// The platform's administration address and handing it to the desktop's
// browser launcher.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "internal/common/error.hpp"

namespace workflows {

// Tried in this order; the first that can be started wins.
inline constexpr std::array<const char*, 4> kBrowserLaunchers = {"xdg-open", "sensible-browser",
                                                                 "x-www-browser", "firefox"};

// "https://admin.<base domain>", the domain inserted as it is.
std::string adminAddress(const std::string& baseDomain);

// How long a launcher may take to say how it went. One still running then is
// taken for the browser itself, which stays until the operator closes it.
inline constexpr std::chrono::milliseconds kLauncherWait{5000};

// Hands `address` (its only argument) to each launcher in turn until one
// opens it: one that ends with status 0, or still runs after `within`. A
// launcher that is missing or fails (no browser behind it) passes to the next.
// Fails with "failed to open browser: <cause>", the cause being the first
// launcher's, when none opened it.
internal::common::Result<void> openBrowser(const std::string& address,
                                           std::chrono::milliseconds within = kLauncherWait);

}  // namespace workflows
