// One deployment file: its address and the media-host alternative, each
// transfer checked before it may take the destination's place.
#include <optional>

#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/downloader/detail.hpp"
#include "internal/downloader/github_endpoints.hpp"
#include "internal/downloader/staged_transfer.hpp"

namespace internal::downloader {

using common::Error;
using common::failWrapped;

std::vector<std::string> candidateAddresses(const std::string& url) {
    std::vector<std::string> addresses{url};
    const std::string rawHost = githubRawHost();
    // An empty host must stop here: find would match it at every position and the loop below would
    // never advance.
    if (rawHost.empty() || url.find(rawHost) == std::string::npos) return addresses;

    const std::string mediaHost = githubMediaHost();
    std::string alternative;
    size_t from = 0;
    // Copies the text before each match and puts the media host in the match's place. The search
    // continues in the original url, so inserted text is never searched again.
    for (size_t at; (at = url.find(rawHost, from)) != std::string::npos; from = at + rawHost.size())
        alternative.append(url, from, at - from).append(mediaHost);
    alternative.append(url, from);
    addresses.push_back(std::move(alternative));
    return addresses;
}

// Each address goes through transfer, validation and commit in that order, and the first to pass
// all three ends the call. A failure at any step moves on to the next address.
Result<void> downloadFile(const std::string& url, const std::string& destination, bool verbose) {
    if (verbose) common::printOutput("Downloading from: " + common::printable(url) + "\n");
    const std::vector<std::string> addresses = candidateAddresses(url);
    // An unusable destination fails before any request is sent, since no address could succeed
    // with it.
    auto checkedDestination = common::systemPath(destination);
    if (!checkedDestination)
        return failWrapped("all download attempts failed, last error: ", checkedDestination.error());
    // Validation reads the staged file, so it is given the destination's base name for its
    // messages.
    const std::string shownName = common::baseName(destination);
    std::optional<Error> lastError;

    for (size_t attempt = 1; attempt <= addresses.size(); ++attempt) {
        const std::string& address = addresses[attempt - 1];
        if (verbose && attempt >= 2)
            common::printOutput("Trying alternative URL (" + std::to_string(attempt) + "/" +
                                std::to_string(addresses.size()) + "): " + common::printable(address) + "\n");

        auto staged = transferToStaging(address, destination);
        if (!staged) {
            // Each failure overwrites the one before, so the caller learns of the last address
            // only; earlier reasons appear just in the verbose output.
            lastError = staged.error();
            if (verbose) common::printOutput("Download attempt failed: " + staged.error().message() + "\n");
            continue;
        }
        if (auto valid = validateTextFile(staged->path(), verbose, shownName); !valid) {
            // Dropping the staged file deletes it; an earlier file at the destination stays.
            lastError = Error::wrap("file validation failed: ", valid.error());
            if (verbose) common::printOutput("File validation failed: " + valid.error().message() + "\n");
            continue;
        }
        // Only now does the file take the destination's place, after its content has passed.
        if (auto placed = staged->commit(); !placed) {
            lastError = placed.error();
            if (verbose) common::printOutput("Download attempt failed: " + placed.error().message() + "\n");
            continue;
        }
        if (verbose) common::printOutput("Download successful from: " + common::printable(address) + "\n");
        return {};
    }
    // lastError is set here: the list holds at least the url itself, and every pass that does not
    // return stores an error.
    return failWrapped("all download attempts failed, last error: ", *lastError);
}

}  // namespace internal::downloader
