// The release manifest: written beside the files a download fetched, read
// back as text anyone could have put there.
#include "internal/downloader/release_manifest.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "internal/common/atomic_file.hpp"
#include "internal/common/environment_files.hpp"
#include "internal/common/letter_case.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/downloader/downloader.hpp"
#include "internal/http/sha256.hpp"

namespace internal::downloader {
namespace {

using common::fail;
using common::failWrapped;
using nlohmann::json;

// A handful of files is all a release has; the limits only keep a planted file harmless.
constexpr std::size_t kManifestMaxBytes = 64 * 1024;
constexpr std::size_t kManifestMaxEntries = 64;
constexpr std::size_t kNameMaxBytes = 255;

constexpr std::array<std::string_view, 5> kWantedNames = {
    "compose.yaml", "docker-compose.yaml", "docker-compose.yml", ".env", "velun.env",
};

bool isHexId(const std::string& text) {
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool isPlainName(const std::string& name) {
    if (name.empty() || name.size() > kNameMaxBytes || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

Result<std::string> manifestPath(const std::string& dir) {
    return common::systemPath(common::joinPath(dir, kManifestFileName));
}

}  // namespace

bool isDeploymentFileName(const std::string& name) {
    const std::string lowered = common::lowerCase(name);
    return std::any_of(kWantedNames.begin(), kWantedNames.end(),
                       [&](std::string_view wanted) { return lowered == wanted; });
}

bool isEnvironmentFile(const std::string& name) { return common::isEnvironmentFileName(name); }

ReleaseManifest manifestOfListing(const std::vector<githubFile>& listing) {
    ReleaseManifest manifest;
    std::set<std::string> seen;
    for (const githubFile& file : listing) {
        if (file.Type != "file" || !isDeploymentFileName(file.Name)) continue;
        if (!seen.insert(common::lowerCase(file.Name)).second) continue;
        manifest.push_back({file.Name, file.Size, isHexId(file.Sha) ? file.Sha : std::string()});
    }
    return manifest;
}

Result<void> SaveManifest(const std::string& dir, const ReleaseManifest& manifest) {
    json files = json::array();
    for (const ManifestEntry& entry : manifest)
        files.push_back({{"name", entry.Name}, {"size", entry.Size}, {"sha", entry.Sha}});
    auto path = manifestPath(dir);
    if (!path) return failWrapped("failed to write release manifest: ", path.error());
    // Names come from the server: dump() escapes what is not valid UTF-8 instead of throwing.
    const std::string text =
        json{{"files", files}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (auto written = common::replaceWithOwnFile(*path, text); !written)
        return failWrapped("failed to write release manifest: ", written.error());
    return {};
}

Result<ReleaseManifest> decodeManifest(const std::string& text) {
    const auto notAManifest = [] { return fail("not a release manifest"); };
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception&) {
        return notAManifest();
    }
    if (!document.is_object()) return notAManifest();
    const auto files = document.find("files");
    if (files == document.end() || !files->is_array() || files->size() > kManifestMaxEntries)
        return notAManifest();
    ReleaseManifest manifest;
    std::set<std::string> seen;
    for (const json& item : *files) {
        if (!item.is_object()) return notAManifest();
        const auto name = item.find("name");
        const auto size = item.find("size");
        const auto sha = item.find("sha");
        if (name == item.end() || !name->is_string() || size == item.end() || !size->is_number_integer() ||
            sha == item.end() || !sha->is_string())
            return notAManifest();
        ManifestEntry entry{name->get<std::string>(), size->get<long long>(), sha->get<std::string>()};
        if (!isPlainName(entry.Name) || !isDeploymentFileName(entry.Name) || entry.Size < -1 ||
            (!entry.Sha.empty() && !isHexId(entry.Sha)) || !seen.insert(common::lowerCase(entry.Name)).second)
            return notAManifest();
        manifest.push_back(std::move(entry));
    }
    return manifest;
}

Result<std::optional<ReleaseManifest>> LoadManifest(const std::string& dir) {
    auto path = manifestPath(dir);
    if (!path) return failWrapped("failed to read release manifest: ", path.error());
    auto text = common::readRegularFileNoFollow(*path, kManifestMaxBytes);
    if (!text) {
        if (text.error().osError() == ENOENT) return std::nullopt;
        return failWrapped("failed to read release manifest: ", text.error());
    }
    auto manifest = decodeManifest(*text);
    if (!manifest) return failWrapped("failed to read release manifest: ", manifest.error());
    return std::optional<ReleaseManifest>(std::move(*manifest));
}

std::vector<ManifestChange> compareManifests(const ReleaseManifest& installed, const ReleaseManifest& live) {
    std::map<std::string, const ManifestEntry*> before;
    std::map<std::string, const ManifestEntry*> after;
    for (const ManifestEntry& entry : installed) before.emplace(common::lowerCase(entry.Name), &entry);
    for (const ManifestEntry& entry : live) after.emplace(common::lowerCase(entry.Name), &entry);
    std::vector<ManifestChange> changes;
    for (const auto& [key, entry] : after) {
        const auto old = before.find(key);
        if (old == before.end())
            changes.push_back({ManifestChange::Kind::Added, entry->Name});
        else if (entry->Sha.empty() || old->second->Sha != entry->Sha)
            changes.push_back({ManifestChange::Kind::Changed, entry->Name});
    }
    for (const auto& [key, entry] : before)
        if (!after.contains(key)) changes.push_back({ManifestChange::Kind::Removed, entry->Name});
    std::sort(changes.begin(), changes.end(), [](const ManifestChange& a, const ManifestChange& b) {
        return common::lowerCase(a.Name) < common::lowerCase(b.Name);
    });
    return changes;
}

Result<ReleaseManifest> fetchLiveManifest() {
    initialize();
    auto listing = fetchZiruRuvezFiles();
    if (!listing) return failWrapped("failed to fetch ZiruRuvez files: ", listing.error());
    return manifestOfListing(*listing);
}

Result<ReleaseManifest> manifestOfDirectory(const std::string& dir, bool withEnvironment) {
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    if (error) return fail("read " + dir + ": " + error.message());
    ReleaseManifest manifest;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!isDeploymentFileName(name) || (!withEnvironment && isEnvironmentFile(name))) continue;
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        auto sha = http::gitBlobShaOfFile(entry.path().string());
        if (!sha) return fail(sha.error());
        const auto size = entry.file_size(error);
        manifest.push_back({name, error ? -1 : static_cast<long long>(size), *sha});
    }
    return manifest;
}

Result<std::vector<ManifestChange>> CheckForUpdate(const std::string& installDir) {
    auto installed = LoadManifest(installDir);
    if (!installed) return fail(installed.error());
    const bool fromDisk = !*installed;
    if (fromDisk) {
        auto onDisk = manifestOfDirectory(installDir, false);
        if (!onDisk) return fail(onDisk.error());
        installed->emplace(std::move(*onDisk));
    }
    auto live = fetchLiveManifest();
    if (!live) return fail(live.error());
    if (fromDisk)
        std::erase_if(*live, [](const ManifestEntry& entry) { return isEnvironmentFile(entry.Name); });
    return compareManifests(**installed, *live);
}

}  // namespace internal::downloader
