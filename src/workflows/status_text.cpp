// Builds the status line and the installation summary from a record.
#include "workflows/status_text.hpp"

namespace workflows {

std::string installedStatusLine(const std::string& version) {
    return "Status: Installed (Version " + version + ")";
}

std::string statusLineFor(const std::optional<internal::config::Config>& record) {
    return record ? installedStatusLine(record->Version) : kNotInstalledStatusLine;
}

std::string statusText(const internal::config::Config& record) {
    return "VELUN Installation Status\n"
           "========================\n"
           "\n"
           "Installation Directory: " + record.InstallDir + "\n"
           "Version: " + record.Version + "\n"
           "Base URL: " + record.BaseURL + "\n"
           "IP Address: " + record.IPAddress + "\n"
           "\n"
           "Container Status:\n"
           "----------------\n"
           "Run 'velun status' in terminal for detailed container status\n"
           "(GUI status display coming soon)";
}

}  // namespace workflows
