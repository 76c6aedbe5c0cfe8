// Brings the platform's deployment files from GitHub into the installation
// directory (<base>/ZiruRuvez) and checks every file that arrived.
#pragma once

#include <string>

#include "internal/common/error.hpp"

namespace internal::downloader {

using common::Result;

inline constexpr const char* kInstallDirName = "ZiruRuvez";

// Loads the download module and sets up the HTTP client library for the whole
// process. Call it early, before threads download (the first download does it
// otherwise); later calls do nothing. A module that cannot be loaded makes
// every download fail with "could not load the download module: <reason>".
void initialize();

// Lists the repository folder, downloads the deployment files into
// <baseDir>/ZiruRuvez and returns that directory's path. Fails with
// "failed to create ZiruRuvez directory: ...", "failed to fetch ZiruRuvez
// files: ..." or "no required files were downloaded successfully"; a single
// file that fails is only reported on standard output (verbose).
Result<std::string> DownloadLatest(const std::string& baseDir, bool verbose);

// The same into `dir` itself (an update's staging directory), with the same
// failures ("failed to create ZiruRuvez directory: ..." included). Both leave
// the release manifest of what they fetched in the directory.
Result<std::string> DownloadLatestInto(const std::string& dir, bool verbose);

}  // namespace internal::downloader
