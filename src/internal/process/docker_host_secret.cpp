// Keeping DOCKER_HOST's secret out of what a child writes and what we show.
#include "internal/process/docker_host_secret.hpp"

#include <algorithm>
#include <vector>

#include "internal/common/environment.hpp"
#include "internal/common/text_encodings.hpp"

namespace internal::process {
namespace {

constexpr std::string_view kMask = "***";
// Shorter pieces of a secret say next to nothing, and masking them would mask ordinary words.
constexpr std::size_t kShortestMasked = 3;

// A user name shown as it is: nothing in it can be a password spelled another way.
bool isPlainUserName(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == '~';
    });
}

// Where DOCKER_HOST's user information lies. A password may hold "/", "?", "#"
// or "@", raw or percent-encoded, so the user information reaches to the last
// "@": what a URL parser would take for a path can still be the secret.
struct UserInfo {
    std::size_t start = 0;
    std::size_t at = std::string_view::npos;  // npos: there is none
    std::size_t secretStart = 0;              // the part never shown: all of it but a plain user name
};

UserInfo userInfoOf(std::string_view address) {
    UserInfo info;
    const std::size_t scheme = address.find("://");
    info.start = scheme == std::string_view::npos ? 0 : scheme + 3;
    info.at = address.rfind('@');
    if (info.at == std::string_view::npos || info.at < info.start) {
        info.at = std::string_view::npos;
        return info;
    }
    const std::string_view userInfo = address.substr(info.start, info.at - info.start);
    const std::size_t colon = userInfo.find(':');
    const std::string_view user = userInfo.substr(0, colon);
    info.secretStart = isPlainUserName(user) ? info.start + user.size() : info.start;
    return info;
}

// The pieces a parser may quote on its own after cutting the secret where a
// URL's authority ends ("invalid port \":sec\"" for "user:sec/ret@host").
std::vector<std::string> secretPieces(std::string_view secret) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    while (begin <= secret.size()) {
        std::size_t end = secret.find_first_of(":/?#@", begin);
        if (end == std::string_view::npos) end = secret.size();
        if (end - begin >= kShortestMasked) pieces.emplace_back(secret.substr(begin, end - begin));
        begin = end + 1;
    }
    return pieces;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::string withoutPassword(std::string_view dockerHost) {
    const UserInfo info = userInfoOf(dockerHost);
    if (info.at == std::string_view::npos || info.secretStart == info.at) return std::string(dockerHost);
    std::string shown(dockerHost.substr(0, info.secretStart));
    if (info.secretStart == info.start) shown += kMask;
    shown += dockerHost.substr(info.at);
    return shown;
}

std::string withoutDockerHostSecret(std::string_view text, std::string_view dockerHost) {
    std::string shown(text);
    const UserInfo info = userInfoOf(dockerHost);
    if (info.at == std::string_view::npos || info.secretStart == info.at) return shown;
    // After a plain user name the secret is what follows its ":"; else all of the user information.
    std::string_view secret = dockerHost.substr(info.secretStart, info.at - info.secretStart);
    if (!secret.empty() && secret.front() == ':' && info.secretStart != info.start) secret.remove_prefix(1);
    replaceAll(shown, dockerHost, withoutPassword(dockerHost));
    // Not where it would mask single letters all through the text.
    if (secret.size() >= kShortestMasked) {
        replaceAll(shown, secret, kMask);
        replaceAll(shown, common::percentEncoded(secret), kMask);
    }
    for (const auto& piece : secretPieces(secret)) replaceAll(shown, piece, kMask);
    return shown;
}

std::string withoutDockerHostSecret(std::string_view text) {
    return withoutDockerHostSecret(text, common::environmentVariable("DOCKER_HOST"));
}

}  // namespace internal::process
