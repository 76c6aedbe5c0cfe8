// The doctor's checks as pure functions of the facts gathered about the
// machine (facts.hpp): each gives one result, whatever the others found.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/backup/rollback_journal.hpp"
#include "internal/common/error.hpp"
#include "internal/config/config.hpp"
#include "internal/config/update_journal.hpp"
#include "internal/diagnostics/report.hpp"

namespace internal::diagnostics {

using common::Result;

// Below this much free space where Docker keeps its data, images and volumes
// are likely to fill the disk.
inline constexpr std::uint64_t kLowDiskBytes = 5ull * 1024 * 1024 * 1024;
// A clock further off than this from the engine's makes certificates and
// tokens look not yet valid or expired.
inline constexpr std::chrono::milliseconds kClockTolerance{5000};

struct EngineFacts {
    bool reachable = false;
    std::string error;          // why not, when not reachable
    std::string serverVersion;  // "27.3.1"
    std::string rootDir;        // where the engine keeps its data ("/var/lib/docker")
    // The engine's clock less ours, when the engine said what time it was.
    std::optional<std::chrono::milliseconds> clockOffset;
};
CheckResult engineCheck(const EngineFacts& facts);
CheckResult clockCheck(const EngineFacts& facts);

struct ComposeFacts {
    bool present = false;
    std::string version;  // "2.29.7"
    std::string error;
};
CheckResult composeCheck(const ComposeFacts& facts);

struct GroupFacts {
    bool root = false;
    std::string user;
    bool groupExists = false;
    bool inGroupNow = false;     // among this process's groups
    bool listedInGroup = false;  // a member in the group database (a later login gets it)
    bool engineReachable = false;
};
CheckResult groupCheck(const GroupFacts& facts);

struct DiskFacts {
    bool engineLocal = true;
    std::string path;                        // the engine's data directory
    std::optional<std::uint64_t> freeBytes;  // free to unprivileged users
    std::string error;                       // why it could not be measured
};
CheckResult diskCheck(const DiskFacts& facts);

struct PortFacts {
    int port = 0;
    bool engineLocal = true;
    bool listening = false;
    // The platform's containers that publish the port (when the list could be read).
    std::vector<std::string> ownContainers;
    bool containersKnown = false;
    // The process holding the socket ("nginx (process 812)"); "" when unknown.
    std::string holder;
    bool heldByDockerProxy = false;
};
CheckResult portCheck(const PortFacts& facts);

// The hosts file's content (or why it could not be read) against the record.
CheckResult hostsCheck(const std::string& hostsPath, const Result<std::string>& content,
                       const std::string& baseDomain, const std::string& ipAddress);

struct NameFacts {
    std::string name;
    std::vector<std::string> addresses;  // in the order a browser would try them
    std::string error;                   // why there are none
};
CheckResult namesCheck(const std::vector<NameFacts>& names, const std::string& ipAddress);

// A certificate that runs out sooner than this deserves a word now.
inline constexpr std::chrono::hours kCertificateNotice{14 * 24};

struct AdminFacts {
    std::string address;  // "https://admin.example.org/"
    std::string ip;
    bool answered = false;
    long status = 0;
    std::string certificateSubject;
    std::string certificateExpiry;  // as the TLS library prints it ("Dec 16 16:10:11 2027 GMT")
    std::string error;
};
// `now` is when the certificate's expiry is judged against.
CheckResult adminCheck(const AdminFacts& facts, std::chrono::system_clock::time_point now);

// The time in a certificate's expiry text ("Dec 16 16:10:11 2027 GMT").
std::optional<std::chrono::system_clock::time_point> parseCertificateTime(const std::string& text);

// `missingRecord` when there simply is none (nothing installed here).
CheckResult recordCheck(const std::string& recordPath, const Result<config::Config>& record,
                        bool missingRecord);

// The installation directory's entries that are missing or wrong ("compose.yaml
// is missing"); `directoryError` when the directory itself is not usable.
CheckResult installDirCheck(const std::string& installDir, const std::string& directoryError,
                            const std::vector<std::string>& problems);

CheckResult updateCheck(const Result<std::optional<config::UpdateJournal>>& journal);
CheckResult rollbackCheck(const Result<std::optional<backup::RollbackJournal>>& journal);

}  // namespace internal::diagnostics
