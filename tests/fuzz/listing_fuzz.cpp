// Fuzz target: the contents API listing, the addresses a download tries, and
// the check of a downloaded file. Input: the listing's body (long field), then
// the content of a downloaded file. The decoder is held to a plain walk over
// the parsed JSON, the alternative address to a textual host swap, and the file
// check to the bytes it is documented to look at.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.hpp"
#include "fuzz/fuzz_support.hpp"
#include "internal/downloader/detail.hpp"
#include "internal/downloader/github_endpoints.hpp"

namespace {

using fuzz::require;
using internal::downloader::githubFile;
using nlohmann::json;

// The listing as the model reads it: nothing when it must fail to decode.
std::optional<std::vector<githubFile>> modelListing(const std::string& body) {
    if (!json::accept(body)) return std::nullopt;
    const json document = json::parse(body);
    std::vector<githubFile> files;
    if (document.is_null()) return files;
    if (!document.is_array()) return std::nullopt;
    for (const json& entry : document) {
        githubFile file;
        if (!entry.is_null() && !entry.is_object()) return std::nullopt;
        for (auto [key, target] :
             {std::pair{"name", &file.Name}, std::pair{"download_url", &file.DownloadURL},
              std::pair{"type", &file.Type}, std::pair{"path", &file.Path}, std::pair{"sha", &file.Sha}}) {
            if (entry.is_null() || !entry.contains(key) || entry[key].is_null()) continue;
            if (!entry[key].is_string()) return std::nullopt;
            *target = entry[key].get<std::string>();
        }
        // A size is a whole number of bytes; one past any file the download takes stays unknown.
        if (!entry.is_null() && entry.contains("size") && !entry["size"].is_null()) {
            if (!entry["size"].is_number_unsigned()) return std::nullopt;
            const auto bytes = entry["size"].get<unsigned long long>();
            if (bytes <= static_cast<unsigned long long>(build_settings::kDownloadMaxBytes))
                file.Size = static_cast<long long>(bytes);
        }
        files.push_back(file);
    }
    return files;
}

bool sameEntries(const std::vector<githubFile>& a, const std::vector<githubFile>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Name != b[i].Name || a[i].DownloadURL != b[i].DownloadURL || a[i].Type != b[i].Type ||
            a[i].Path != b[i].Path || a[i].Sha != b[i].Sha || a[i].Size != b[i].Size)
            return false;
    return true;
}

// The raw-content host swapped for the media host, scanning left to right.
std::string modelAlternative(const std::string& url, const std::string& rawHost,
                             const std::string& mediaHost) {
    std::string swapped;
    for (size_t i = 0; i < url.size();) {
        if (url.compare(i, rawHost.size(), rawHost) == 0) {
            swapped += mediaHost;
            i += rawHost.size();
        } else {
            swapped += url[i++];
        }
    }
    return swapped;
}

void checkAddresses(const std::string& url) {
    const std::string rawHost = internal::downloader::githubRawHost();
    const std::string mediaHost = internal::downloader::githubMediaHost();
    const std::vector<std::string> addresses = internal::downloader::candidateAddresses(url);
    require(!addresses.empty() && addresses[0] == url, "the address itself is tried first", url);
    const bool onRawHost = url.find(rawHost) != std::string::npos;
    require(addresses.size() == (onRawHost ? 2u : 1u), "an alternative exactly when the raw host is named",
            url);
    if (onRawHost)
        require(addresses[1] == modelAlternative(url, rawHost, mediaHost),
                "the alternative is the address with the media host in place of the raw host", url);
}

// The file check looks at the size and at the first 512 bytes only.
void checkFileCheck(const std::string& content) {
    const std::string path = fuzz::scratchDirectory() + "/compose.yaml";
    fuzz::writeFile(path, content);
    const std::string_view head = std::string_view(content).substr(0, 512);
    bool refused = content.size() < 10;
    for (std::string_view marker :
         {"<html>", "<!DOCTYPE", "Git LFS", "version https://git-lfs.github.com/", "404: Not Found"})
        refused = refused || head.find(marker) != std::string_view::npos;
    const auto checked = internal::downloader::validateTextFile(path, false);
    require(checked.has_value() == !refused,
            refused ? "an error page or pointer is refused" : "a plain file passes", content);
    if (!checked) require(!checked.error().message().empty(), "a refusal says why");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string body = input.longField();
    const std::string content = input.rest();

    const auto decoded = internal::downloader::decodeListing(body);
    const auto expected = modelListing(body);
    require(decoded.has_value() == expected.has_value(),
            "the listing decodes exactly when the model reads it", body);
    if (decoded) {
        require(sameEntries(*decoded, *expected), "the decoded entries are the model's", body);
        for (const githubFile& file : *decoded) checkAddresses(file.DownloadURL);
    } else {
        require(!decoded.error().message().empty(), "a listing that cannot be decoded says why");
    }
    checkFileCheck(content);
    return 0;
}
