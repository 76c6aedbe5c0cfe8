// The platform's administration address and handing it to the desktop's
// browser launcher.
#pragma once

#include <array>
#include <string>

#include "internal/common/error.hpp"

namespace workflows {

// Tried in this order; the first that can be started wins.
inline constexpr std::array<const char*, 4> kBrowserLaunchers = {"xdg-open", "sensible-browser",
                                                                 "x-www-browser", "firefox"};

// "https://admin.<base domain>", the domain inserted as it is.
std::string adminAddress(const std::string& baseDomain);

// Starts the first launcher found with `address` as its only argument and does
// not wait for it. Fails with "failed to open browser: <cause>", the cause
// being the first launcher's start error, when none could be started.
internal::common::Result<void> openBrowser(const std::string& address);

}  // namespace workflows
