// The build's GitHub endpoints, each overridable through a non-empty environment variable.
#include "internal/downloader/github_endpoints.hpp"

#include <string_view>

#include "build_settings.hpp"
#include "internal/common/environment.hpp"

namespace internal::downloader {
namespace {

// The fallback is copied into a new string, so the caller owns the result whichever source wins.
std::string fromEnvironmentOr(const char* name, std::string_view fallback) {
    std::string value = common::environmentVariable(name);
    return value.empty() ? std::string(fallback) : value;
}

}  // namespace

std::string githubApiUrl() {
    std::string url = fromEnvironmentOr("VELUN_GITHUB_API_URL", build_settings::kGithubApiUrl);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Unlike the API base, the host is returned exactly as set, with no trimming.
std::string githubRawHost() {
    return fromEnvironmentOr("VELUN_GITHUB_RAW_HOST", build_settings::kGithubRawHost);
}

std::string githubMediaHost() {
    return fromEnvironmentOr("VELUN_GITHUB_MEDIA_HOST", build_settings::kGithubMediaHost);
}

}  // namespace internal::downloader
