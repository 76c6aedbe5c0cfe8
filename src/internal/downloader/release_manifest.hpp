// What a download fetched (each file's name, size and git blob id as the
// listing gave them), kept as a dot-file in the directory it went into, so
// that a later look at the listing can tell whether the repository moved on,
// and an update can tell the files the operator edited from the ones it fetched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/downloader/detail.hpp"

namespace internal::downloader {

inline constexpr const char* kManifestFileName = ".velun-release.json";

struct ManifestEntry {
    std::string Name;
    long long Size = -1;  // -1: the listing did not say
    std::string Sha;      // 40 lower-case hex digits, or "" when the listing gave none

    bool operator==(const ManifestEntry&) const = default;
};

using ReleaseManifest = std::vector<ManifestEntry>;

// The deployment files of a listing (the entries the download takes), each name once.
ReleaseManifest manifestOfListing(const std::vector<githubFile>& listing);

// Writes <dir>/.velun-release.json atomically. Fails with "failed to write
// release manifest: <cause>".
Result<void> SaveManifest(const std::string& dir, const ReleaseManifest& manifest);

// Reads <dir>/.velun-release.json, never through a link, as hostile text:
// bounded in size and entries, every name a plain file name, every id hex.
// Nothing when there is none. Fails with "failed to read release manifest:
// <cause>" (the content is never quoted).
Result<std::optional<ReleaseManifest>> LoadManifest(const std::string& dir);

// The same rules on text already read (the fuzz target's way in).
Result<ReleaseManifest> decodeManifest(const std::string& text);

struct ManifestChange {
    enum class Kind { Changed, Added, Removed };
    Kind kind;
    std::string Name;

    bool operator==(const ManifestChange&) const = default;
};

// What differs from `installed` to `live`, by name (letter case ignored, as
// the download picks files): files whose id changed, files that are new, and
// files that are gone; sorted by name. An entry without an id counts as changed.
std::vector<ManifestChange> compareManifests(const ReleaseManifest& installed, const ReleaseManifest& live);

// The deployment files of the live listing (the network, no download).
Result<ReleaseManifest> fetchLiveManifest();

// The deployment files in `dir` as they are on disk, each with its blob id
// (links and anything but regular files left out); environment files only
// with `withEnvironment`.
Result<ReleaseManifest> manifestOfDirectory(const std::string& dir, bool withEnvironment);

// What the live listing changed against the installation in `installDir`: its
// manifest, or for an installation from before manifests, its files on disk
// (the environment files, which the operator edits, left out of that). Fails
// with the listing's or the manifest's error.
Result<std::vector<ManifestChange>> CheckForUpdate(const std::string& installDir);

// Whether the deployment file `name` is one of the two environment files,
// which belong to the operator once installed.
bool isEnvironmentFile(const std::string& name);

// Whether `name` is one the download takes (compose.yaml, .env, ..., in any letter case).
bool isDeploymentFileName(const std::string& name);

}  // namespace internal::downloader
