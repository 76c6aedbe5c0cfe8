// The private /etc check: the variables alone prove nothing, the files must match.
#include "support/private_etc.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace test_support {
namespace {

namespace fs = std::filesystem;

bool sameFile(const char* a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a, &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The path with every link resolved as far as it exists, as realpath -m does.
std::string resolved(const std::string& path) {
    std::error_code ignored;
    return fs::weakly_canonical(fs::absolute(path, ignored), ignored).string();
}

}  // namespace

std::optional<std::string> privateEtcProblem() {
    const char* etc = std::getenv("VELUN_PRIVATE_ETC");
    const char* hosts = std::getenv("VELUN_PRIVATE_HOSTS");
    if (etc == nullptr || hosts == nullptr || *etc == '\0' || *hosts == '\0')
        return "VELUN_PRIVATE_ETC or VELUN_PRIVATE_HOSTS is not set (run under with-private-hosts.sh)";
    if (resolved(etc) == "/etc" || resolved(hosts) == "/etc/hosts")
        return "VELUN_PRIVATE_ETC or VELUN_PRIVATE_HOSTS names the machine's own /etc";
    if (!sameFile("/etc", etc) || !sameFile("/etc/hosts", hosts))
        return "/etc or /etc/hosts is not the private copy (run under with-private-hosts.sh)";
    return std::nullopt;
}

}  // namespace test_support
