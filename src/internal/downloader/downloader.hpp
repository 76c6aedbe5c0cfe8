// Brings the platform's deployment files from GitHub into the installation
// directory (<base>/ZiruRuvez) and checks every file that arrived.
#pragma once

#include <string>

#include "internal/common/error.hpp"

namespace internal::downloader {

using common::Result;

inline constexpr const char* kInstallDirName = "ZiruRuvez";

// Lists the repository folder, downloads the deployment files into
// <baseDir>/ZiruRuvez and returns that directory's path.
Result<std::string> DownloadLatest(const std::string& baseDir, bool verbose);

}  // namespace internal::downloader
