// DOCKER_HOST's password kept out of sight: every child inherits DOCKER_HOST,
// and docker quotes it in its errors, so whatever a child writes is shown without it.
#pragma once

#include <string>
#include <string_view>

namespace internal::process {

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

}  // namespace internal::process
