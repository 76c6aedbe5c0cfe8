// Whether the local Docker engine's socket refuses this user: the usual
// reason a desktop user's `docker version` fails on a machine that has Docker.
#pragma once

#include <string>

namespace internal::docker {

// The local engine's socket: the path of a "unix://" DOCKER_HOST, else
// /var/run/docker.sock; "" when DOCKER_HOST names an engine elsewhere.
std::string dockerSocketPath();

// True when connecting to that socket is refused for lack of permission (the
// user is not in the `docker` group yet).
bool DockerSocketDenied();

}  // namespace internal::docker
