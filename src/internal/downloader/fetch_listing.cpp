// The contents API request for the deployment folder and the decoding of its
// JSON array into listing entries.
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "internal/downloader/detail.hpp"
#include "internal/downloader/github_endpoints.hpp"
#include "internal/http/http_get.hpp"

namespace internal::downloader {
namespace {

using common::fail;
using nlohmann::json;

std::string describe(const json& value) { return value.type_name(); }

// A text field of an entry; a missing or null key gives "".
Result<std::string> textField(const json& entry, const char* key, size_t index) {
    auto field = entry.find(key);
    if (field == entry.end() || field->is_null()) return std::string();
    if (!field->is_string())
        return fail("cannot decode listing entry " + std::to_string(index) + ": \"" + key + "\" is " +
                    describe(*field) + ", not a string");
    return field->get<std::string>();
}

Result<githubFile> decodeEntry(const json& entry, size_t index) {
    if (entry.is_null()) return githubFile{};
    if (!entry.is_object())
        return fail("cannot decode listing entry " + std::to_string(index) +
                    ": expected a JSON object, got " + describe(entry));
    githubFile file;
    for (auto [key, field] :
         {std::pair{"name", &file.Name}, std::pair{"download_url", &file.DownloadURL},
          std::pair{"type", &file.Type}, std::pair{"path", &file.Path}, std::pair{"sha", &file.Sha}}) {
        auto text = textField(entry, key, index);
        if (!text) return fail(text.error());
        *field = std::move(*text);
    }
    if (auto size = entry.find("size"); size != entry.end() && !size->is_null()) {
        if (!size->is_number_unsigned())
            return fail("cannot decode listing entry " + std::to_string(index) + ": \"size\" is " +
                        describe(*size) + ", not a size");
        // Beyond any file the download would take; kept as "unknown" rather than wrapped.
        const auto bytes = size->get<unsigned long long>();
        if (bytes <= static_cast<unsigned long long>(build_settings::kDownloadMaxBytes))
            file.Size = static_cast<long long>(bytes);
    }
    return file;
}

}  // namespace

Result<std::vector<githubFile>> decodeListing(const std::string& body) {
    json document;
    try {
        document = json::parse(body);
    } catch (const json::exception& error) {
        return fail(error.what());
    }
    // null decodes into an empty list, as it does into an entry, so nothing is fetched.
    if (document.is_null()) return std::vector<githubFile>{};
    if (!document.is_array())
        return fail("cannot decode listing: expected a JSON array, got " + describe(document));
    std::vector<githubFile> files;
    files.reserve(document.size());
    for (size_t index = 0; index < document.size(); ++index) {
        auto file = decodeEntry(document[index], index);
        if (!file) return fail(file.error());
        files.push_back(std::move(*file));
    }
    return files;
}

Result<std::vector<githubFile>> fetchZiruRuvezFiles() {
    std::string body;
    auto status =
        http::httpGet(githubApiUrl() + kListingPath, [&body](std::string_view chunk) -> Result<void> {
            // An endless or huge body must not take all memory.
            if (body.size() + chunk.size() > static_cast<size_t>(build_settings::kListingMaxBytes))
                return fail("listing too large: more than " +
                            std::to_string(build_settings::kListingMaxBytes) + " bytes");
            body.append(chunk);
            return {};
        });
    if (!status) return fail(status.error());
    if (*status != 200) return fail(statusFailure("GitHub API returned status: ", *status, "GitHub"));
    return decodeListing(body);
}

}  // namespace internal::downloader
