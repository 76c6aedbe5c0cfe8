// Builds the status line and the installation summary from a record.
#include "workflows/status_text.hpp"

#include "internal/docker/engine_name.hpp"

namespace workflows {

std::string installedStatusLine(const std::string& version) {
    return "Status: Installed (Version " + version + ")";
}

std::string engineNote(bool swarm, const std::string& engine) {
    std::string note = swarm ? " \u00B7 Swarm stack" : "";
    if (swarm || engine != internal::docker::kLocalDefaultEngine) note += " \u00B7 engine: " + engine;
    return note;
}

std::string statusText(const internal::config::Config& record) {
    const std::string lines[] = {
        "VELUN Installation Status",
        "========================",
        "",
        "Installation Directory: " + record.InstallDir,
        "Version: " + record.Version,
        "Base URL: " + record.BaseURL,
        "IP Address: " + record.IPAddress,
        "",
        "Container Status:",
        "----------------",
        "Run 'velun status' in terminal for detailed container status",
        "(GUI status display coming soon)",
    };
    std::string text;
    for (const auto& line : lines) {
        if (&line != &lines[0]) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace workflows
