// What a backup's Compose file asks of the machine it runs on, shown to the
// operator before a restore starts it as root: its images, its privileged
// services, the host's paths it mounts, the host's namespaces, devices and
// capabilities it takes, and what of the file could not be read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace internal::backup {

struct ComposeRequests {
    // Each item names what is asked and, in brackets, the service (or the
    // top-level volume, secret or config) asking: "postgres:16 (db)".
    std::vector<std::string> images;
    std::vector<std::string> privileged;
    std::vector<std::string> hostPaths;       // bind mounts, a local volume's device, a secret's file
    std::vector<std::string> hostNamespaces;  // network_mode, pid, ipc, uts, userns_mode, cgroup: host
    std::vector<std::string> devices;
    std::vector<std::string> capabilities;  // cap_add
    std::vector<std::string> securityOptions;
    // What was not read or not expanded; the operator should look at the file itself.
    std::vector<std::string> unread;

    bool operator==(const ComposeRequests&) const = default;
};

// Reads the file's text; a text that cannot be read at all gives nothing but
// `unread`, saying why. Every item is escaped and capped in length.
ComposeRequests composeRequests(std::string_view composeText);

// The lines for the restore's question, one heading each ("Privileged
// services: none"), long lists cut after a few dozen items with how many more.
std::string composeRequestsText(const ComposeRequests& requests);

}  // namespace internal::backup
