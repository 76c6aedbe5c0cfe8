// The road to /etc/hosts for a user who may not write it: pkexec runs the
// privileged helper, which is looked for only at its installed place beside
// this program, never through PATH; the Docker installer helper is found the
// same way.
#pragma once

#include <string>
#include <vector>

#include "internal/common/error.hpp"

namespace workflows {

using internal::common::Error;
using internal::common::Result;

// <this program's directory>/../libexec/velun-manager/velun-hosts-helper (the
// relation the build fixed), found from /proc/self/exe; "" when unknown.
std::string installedHostsHelperPath();

// True when `helperPath` is an executable file and pkexec is on PATH.
bool canRunPrivilegedHelper(const std::string& helperPath);

// <this program's directory>/../libexec/velun-manager/velun-docker-installer,
// the helper that installs Docker as root for the window; "" when unknown.
std::string installedDockerInstallerPath();

// True for a failure that administrator rights would overcome: the file's or
// its folder's permissions refused the user (EACCES, EPERM). A read-only file
// system (EROFS) is read-only for root too, so it is not one.
bool lacksPermission(const Error& error);

// Runs `pkexec <helperPath> <arguments...>` and waits. Fails with
// "administrator authentication was cancelled" (pkexec's 126), "administrator
// rights were not granted: <pkexec's reason>" (127: refused, or no agent to
// ask with), or the helper's own line when it could not make the change.
Result<void> runHostsHelper(const std::string& helperPath, const std::vector<std::string>& arguments);

}  // namespace workflows
