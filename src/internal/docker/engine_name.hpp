// Which Docker engine the program talks to, in words an operator can show on
// screen: DOCKER_HOST without a password, or the Docker context's name.
#pragma once

#include <string>
#include <string_view>

namespace internal::docker {

// What describeEngine gives when nothing points docker elsewhere.
inline constexpr const char* kLocalDefaultEngine = "local (default)";

// DOCKER_HOST as withoutPassword shows it; else "context <DOCKER_CONTEXT>"; else "context
// <currentContext>" from the CLI's config.json text; else "local (default)".
std::string describeEngine(std::string_view dockerHost, std::string_view dockerContext,
                           std::string_view cliConfigJson);

// `dockerHost` with the secret of its user information taken out, however it is
// spelled: everything between "://" and the last "@" is user information. A
// plain user name before a ":" stays ("ssh://admin:s/e#c@h" gives
// "ssh://admin@h"); user information of any other form becomes "***"
// ("ssh://a%3Ab@h" gives "ssh://***@h"). Without user information it is unchanged.
std::string withoutPassword(std::string_view dockerHost);

// `text` (what docker wrote on its standard error, which may quote DOCKER_HOST)
// with `dockerHost` written as withoutPassword shows it and its secret, the
// secret percent-encoded and each piece of it a URL parser could cut out
// written as "***". Unchanged when `dockerHost` holds no secret.
std::string withoutDockerHostSecret(std::string_view text, std::string_view dockerHost);
// The same for the DOCKER_HOST of our environment.
std::string withoutDockerHostSecret(std::string_view text);

// describeEngine from our environment and $DOCKER_CONFIG/config.json
// (default ~/.docker/config.json).
std::string CurrentEngine();

}  // namespace internal::docker
