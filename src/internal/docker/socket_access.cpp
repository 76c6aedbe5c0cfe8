// One connect() to the engine's socket tells a refused user from a stopped engine.
#include "internal/docker/socket_access.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "internal/common/environment.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::docker {

std::string dockerSocketPath() {
    static constexpr std::string_view kUnixScheme = "unix://";
    const std::string host = common::environmentVariable("DOCKER_HOST");
    if (host.empty()) return "/var/run/docker.sock";
    if (host.starts_with(kUnixScheme)) return host.substr(kUnixScheme.size());
    return {};
}

bool DockerSocketDenied() {
    const std::string path = dockerSocketPath();
    sockaddr_un address{};
    // A path as long as sun_path is refused too, since one byte must stay for the terminating
    // zero, which the zeroed `address` already holds.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());

    common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    int rc = 0;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    // Only a permission error counts. A missing socket file (ENOENT) or one that nobody listens on
    // (ECONNREFUSED) gives false.
    return rc != 0 && (errno == EACCES || errno == EPERM);
}

}  // namespace internal::docker
