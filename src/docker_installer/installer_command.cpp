// The installer's command. The script the caller names is read once, into
// memory; what is checked is what is written to a directory only root may
// enter and what runs, so a caller cannot swap the file after the check.
#include "docker_installer/installer_command.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <array>
#include <cerrno>

#include "internal/common/error.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/docker/docker_setup_steps.hpp"

namespace docker_installer {
namespace {

using internal::common::Error;
using internal::common::fail;
using internal::common::Result;
using internal::common::UniqueFd;

void say(const std::string& line) {
    internal::common::writeOutput(internal::common::Channel::Err, line + "\n");
}

std::string sha256Of(const std::string& content) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

// The checked bytes in a fresh directory of our own (mkdtemp makes it 0700).
Result<std::string> privateCopy(const std::string& content, const std::string& scratchDir) {
    std::string directory = scratchDir + "/velun-docker-installer-XXXXXX";
    if (::mkdtemp(directory.data()) == nullptr)
        return fail(Error::fromErrno("cannot create a private directory in " + scratchDir, errno));
    const std::string path = directory + "/get-docker.sh";
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return fail(Error::fromErrno("cannot write " + path, errno));
    if (auto written = internal::common::writeAll(file.get(), content, path); !written)
        return std::unexpected(written.error());
    return path;
}

}  // namespace

int runInstallerCommand(const std::vector<std::string>& arguments, const InstallerSettings& settings) {
    const bool verbose = !arguments.empty() && arguments.front() == "--verbose";
    if (arguments.size() != (verbose ? 2u : 1u) || !arguments.back().starts_with('/')) {
        say("velun-docker-installer: usage: velun-docker-installer [--verbose] /path/to/get-docker.sh");
        return kRefused;
    }
    auto content = internal::common::readRegularFileNoFollow(arguments.back(), kScriptMaxBytes);
    if (!content) {
        say("velun-docker-installer: " + content.error().message());
        return kRefused;
    }
    if (auto checked = internal::docker::checkScriptDigest(sha256Of(*content), settings.expectedSha256);
        !checked) {
        say("velun-docker-installer: " + checked.error().message());
        return kRefused;
    }
    auto copy = privateCopy(*content, settings.scratchDir);
    if (!copy) {
        say("velun-docker-installer: " + copy.error().message());
        return kFailed;
    }
    if (auto installed = internal::docker::runInstallScript({}, *copy); !installed) {
        say("velun-docker-installer: " + installed.error().message());
        return kFailed;
    }
    if (settings.user.empty())
        say("velun-docker-installer: no user to add to the docker group (pkexec named none)");
    else
        internal::docker::addUserToDockerGroup({}, settings.user, verbose);
    internal::docker::startDockerService({}, verbose);
    return kDone;
}

}  // namespace docker_installer
