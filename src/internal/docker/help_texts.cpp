// The help texts and the installation offer, with the install-script address of this build.
#include "internal/docker/help_texts.hpp"

#include "build_settings.hpp"

namespace internal::docker {
namespace {

const std::string kDockerDocs = "https://docs.docker.com";
const std::string kComposeReleases = "https://github.com/docker/compose/releases/latest/download";

std::string scriptDownloadLine() {
    return "  1. curl -fsSL " + std::string(build_settings::kDockerInstallScriptUrl) + " -o get-docker.sh";
}

}  // namespace

std::string dockerHelpText() {
    return "Docker is not installed. You can install it automatically by running:\n"
           "\n"
           "  velun install\n"
           "\n"
           "Or install manually using the official Docker script:\n"
           "\n" +
           scriptDownloadLine() +
           "\n"
           "  2. sudo sh get-docker.sh\n"
           "  3. sudo usermod -aG docker $USER\n"
           "  4. sudo systemctl start docker\n"
           "  5. Log out and back in (or run: newgrp docker)\n"
           "  6. Run this command again\n"
           "\n"
           "For distribution-specific instructions:\n"
           "  - Ubuntu/Debian: " +
           kDockerDocs + "/engine/install/ubuntu/\n" + "  - CentOS/RHEL: " + kDockerDocs +
           "/engine/install/centos/\n" + "  - Fedora: " + kDockerDocs + "/engine/install/fedora/";
}

std::string composeHelpText() {
    return "Docker Compose is not available. Install it using one of these methods:\n"
           "\n"
           "Method 1 - Install docker-compose-plugin (recommended):\n"
           "  sudo apt-get update\n"
           "  sudo apt-get install docker-compose-plugin\n"
           "\n"
           "Method 2 - Install standalone docker-compose:\n"
           "  sudo curl -L \"" +
           kComposeReleases +
           "/docker-compose-$(uname -s)-$(uname -m)\" -o /usr/local/bin/docker-compose\n"
           "  sudo chmod +x /usr/local/bin/docker-compose\n"
           "\n"
           "Then verify:\n"
           "  docker compose version";
}

std::string installationOffer() {
    return "\n  Docker is not installed. Would you like to install it now?\n"
           "This will run the following commands:\n" +
           scriptDownloadLine() +
           "\n"
           "  2. sudo sh get-docker.sh\n"
           "  3. sudo usermod -aG docker $USER\n"
           "\nType 'yes' to proceed with installation, or 'no' to exit:\n";
}

std::string installationQuestion() {
    return "Docker is not installed. Would you like to install it now?\n\n"
           "This will run the following commands, as root once an administrator has authenticated:\n" +
           scriptDownloadLine() +
           " (its SHA-256 digest is checked before it runs)\n"
           "  2. sh get-docker.sh\n"
           "  3. usermod -aG docker $USER\n"
           "  4. systemctl start docker";
}

}  // namespace internal::docker
