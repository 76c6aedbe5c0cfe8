// One HTTP transfer into a staged file: what attemptDownload does, short of
// moving the file into place, so that downloadFile can check it first.
#pragma once

#include <string>

#include "internal/common/error.hpp"
#include "internal/downloader/staged_file.hpp"

namespace internal::downloader {

// GETs `url` and, when the final status is 200, streams the whole body into a
// staged file for `destination`. Nothing is created for any other status, and a
// transfer that breaks off removes what it had written.
// Fails with the client's text, "download failed with status: <code>" or the
// staged file's open or write error.
Result<StagedFile> transferToStaging(const std::string& url, const std::string& destination);

}  // namespace internal::downloader
