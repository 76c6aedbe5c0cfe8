// velun-docker-installer: run as root through pkexec to install Docker for a
// window user who said yes to the offer. It trusts nothing its caller
// controls: the user comes from pkexec's PKEXEC_UID, the environment is
// dropped for a fixed search path, files get the usual modes whatever the
// caller's umask, and it works from the root directory.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.hpp"
#include "docker_installer/installer_command.hpp"

namespace {

// The user pkexec ran us for, by the uid it passes; "" when it names none.
std::string requestingUser() {
    const char* text = std::getenv("PKEXEC_UID");
    if (text == nullptr) return {};
    const std::string_view digits(text);
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), uid);
    if (error != std::errc() || end != digits.data() + digits.size()) return {};
    const passwd* account = ::getpwuid(uid);
    return account != nullptr && account->pw_name != nullptr ? account->pw_name : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string user = requestingUser();
    ::clearenv();
    ::setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::umask(022);
    if (::chdir("/") != 0) {
        std::cerr << "velun-docker-installer: cannot change to /\n";
        return docker_installer::kFailed;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return docker_installer::runInstallerCommand(
        arguments, {.expectedSha256 = std::string(build_settings::kDockerInstallScriptSha256), .user = user});
}
