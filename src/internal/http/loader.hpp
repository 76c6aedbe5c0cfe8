// Finds and loads the download module: beside the program at the place fixed
// when it was built, never through PATH or LD_LIBRARY_PATH.
#pragma once

#include <string>

#include "internal/common/error.hpp"
#include "internal/http/module_abi.hpp"

namespace internal::http {

using common::Result;

// The module's table, loaded and set up (the HTTP client's process-wide
// set-up included) by the first call; every later call gives that same
// outcome. Safe to call from any thread. Fails with "could not load the
// download module: <reason>" or "could not set up the HTTP client: <reason>".
Result<const VelunDownloadModule*> downloadModule();

// The module's table, loaded by the first call but not set up, for the calls
// that need no HTTP client (the incremental digest). Safe to call from any
// thread; every later call gives the same outcome, and downloadModule() loads
// the same table. Fails with "could not load the download module: <reason>".
Result<const VelunDownloadModule*> loadedModule();

// Where the module of this program is: the program's own folder joined with the
// build's relation, or "" when the program's path cannot be read.
std::string installedModulePath();

// Loads the module file at `path` and checks its version, without setting it
// up. Fails with "could not load the download module: <reason>". A module once
// loaded stays in the process.
Result<const VelunDownloadModule*> loadModule(const std::string& path);

}  // namespace internal::http
