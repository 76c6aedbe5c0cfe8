// Settings that a build fixes and that the environment may override at run time:
// the GitHub endpoints (so an operator can use a mirror and tests a local server).
#pragma once

#include <string>

namespace internal::downloader {

// GitHub REST API base, e.g. "https://api.github.com" (no trailing slash).
// VELUN_GITHUB_API_URL overrides it; an http:// base is honoured as given.
std::string githubApiUrl();
// Host name of GitHub's raw-content host; VELUN_GITHUB_RAW_HOST overrides it.
std::string githubRawHost();
// Host name of GitHub's media (large-file) host; VELUN_GITHUB_MEDIA_HOST overrides it.
std::string githubMediaHost();

}  // namespace internal::downloader
