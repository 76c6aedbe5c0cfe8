// The newest deployment files downloaded beside an installation and the
// operator's environment files carried over to them, before anything of the
// installation is replaced: the way both an update and an install over an
// existing installation bring new files.
#pragma once

#include <string>

#include "internal/common/error.hpp"

namespace workflows {

using internal::common::Result;

class Manager;

// Downloads the newest files into `installDir` + ".staging", clearing first
// whatever an earlier, killed run left there (never anyone's only copy).
// Gives the staging directory. Refuses an `installDir` checkInstallationPath refuses.
Result<std::string> downloadStaged(const std::string& installDir, bool verbose);

// Copies .env and velun.env from `installDir`, where present there, over the
// downloaded ones in `stagingDir`, logged ("Restoring environment files...",
// "Restored .env file", or a warning naming the one that failed). True when
// every one present arrived; a file missing from `installDir` keeps the downloaded one.
bool carryEnvironmentFiles(Manager& manager, const std::string& installDir, const std::string& stagingDir);

}  // namespace workflows
