// The steps behind DownloadLatest, visible to the tests: the listing request,
// one file's download with its alternative address, and the content check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "build_settings.hpp"
#include "internal/common/error.hpp"

namespace internal::downloader {

using common::Result;

// Path of the deployment folder's listing on the GitHub REST API.
inline constexpr const char* kListingPath = "/repos/Quendal/VELUN/contents/Docker-Deployment/ZiruRuvez";

// One entry of the contents API listing; a missing or null key leaves its field empty.
struct githubFile {
    std::string Name;
    std::string DownloadURL;
    std::string Type;
    std::string Path;
    // Git's blob id of the file's content, and its size (-1 when not given).
    std::string Sha;
    long long Size = -1;
};

// "<what><status>"; for a status of 500 and up followed by " (<service> did not
// answer the request; try again later)".
std::string statusFailure(std::string_view what, long status, std::string_view service);

// Asks the contents API for the deployment folder. Fails with the client's text,
// "GitHub API returned status: <code>" (statusFailure) or the reason the body is not a JSON
// array of objects.
Result<std::vector<githubFile>> fetchZiruRuvezFiles();

// The listing's body decoded: null gives no entries; anything but a JSON array
// of objects (or nulls) fails with the reason, as fetchZiruRuvezFiles does.
Result<std::vector<githubFile>> decodeListing(const std::string& body);

// Downloads one file to `destination`, trying the media host when the address
// is on the raw-content host, and keeps it only when it passes validateTextFile.
// A file already at `destination` is replaced only by one that passed.
// Fails with "all download attempts failed, last error: ...".
Result<void> downloadFile(const std::string& url, const std::string& destination, bool verbose);

// One HTTP transfer into `destination`. The file appears (replacing any earlier
// one) only when a 200 response arrived whole; otherwise nothing is left.
// Fails with the client's text or "download failed with status: <code>" (statusFailure).
Result<void> attemptDownload(const std::string& url, const std::string& destination);

// Rejects a downloaded file that is nearly empty, or whose first 512 bytes look
// like an HTML page, a Git LFS pointer or GitHub's "404: Not Found". `shownName`
// is the name the verbose line gives (default: the base name of `path`).
Result<void> validateTextFile(const std::string& path, bool verbose, const std::string& shownName = {});

// The addresses downloadFile tries for `url`, in order: the address itself and,
// when it holds the raw-content host, the same with the media host in its place.
std::vector<std::string> candidateAddresses(const std::string& url);

}  // namespace internal::downloader
