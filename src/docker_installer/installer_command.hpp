// The installer helper's one command: check Docker's installation script as
// root, run a copy of it that only root can change, add the user who asked to
// the docker group and start the service. Everything else is refused before
// anything runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace docker_installer {

// Exit statuses, kept clear of pkexec's own 126 and 127.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;   // the script or a step could not run
inline constexpr int kRefused = 2;  // wrong arguments, or a script that is not the expected one

// Largest script read; Docker's is some 25 KiB.
inline constexpr std::size_t kScriptMaxBytes = 1024 * 1024;

struct InstallerSettings {
    std::string expectedSha256;       // the build's digest of the script
    std::string user;                 // who asked (pkexec's PKEXEC_UID); "" skips the group step
    std::string scratchDir = "/tmp";  // where the private copy goes
};

// Runs `[--verbose] SCRIPT` (the words after the program's name), printing
// each step's lines on standard output; gives the exit status.
int runInstallerCommand(const std::vector<std::string>& arguments, const InstallerSettings& settings);

}  // namespace docker_installer
