// Each check's verdict, detail and fix from its facts.
#include "internal/diagnostics/checks.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sstream>
#include <string_view>

#include "internal/docker/check.hpp"
#include "internal/hosts/block.hpp"
#include "internal/hosts/hosts.hpp"

namespace internal::diagnostics {
namespace {

CheckResult ok(std::string name, std::string detail) {
    return {.name = std::move(name), .level = Level::Ok, .detail = std::move(detail), .fix = {}};
}

// What to do, as `velun` says it and as the window does (empty: the same).
struct Fix {
    Fix(std::string both) : commandLine(std::move(both)) {}
    Fix(const char* both) : commandLine(both) {}
    Fix(std::string forCommandLine, std::string forWindow)
        : commandLine(std::move(forCommandLine)), window(std::move(forWindow)) {}

    std::string commandLine;
    std::string window;
};

CheckResult judged(Level level, std::string name, std::string detail, Fix fix) {
    return {.name = std::move(name),
            .level = level,
            .detail = std::move(detail),
            .fix = std::move(fix.commandLine),
            .windowFix = std::move(fix.window)};
}
CheckResult warning(std::string name, std::string detail, Fix fix) {
    return judged(Level::Warning, std::move(name), std::move(detail), std::move(fix));
}
CheckResult failure(std::string name, std::string detail, Fix fix) {
    return judged(Level::Failure, std::move(name), std::move(detail), std::move(fix));
}

std::string gibibytes(std::uint64_t bytes) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0) << " GiB";
    return text.str();
}

std::string joined(const std::vector<std::string>& items, std::string_view separator = ", ") {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

// The address in its one canonical text ("::1" for "0:0::1"), or as given
// when it is none.
std::string canonicalAddress(const std::string& address) {
    unsigned char bytes[16];
    char text[INET6_ADDRSTRLEN];
    if (::inet_pton(AF_INET, address.c_str(), bytes) == 1 && ::inet_ntop(AF_INET, bytes, text, sizeof text))
        return text;
    if (::inet_pton(AF_INET6, address.c_str(), bytes) == 1 && ::inet_ntop(AF_INET6, bytes, text, sizeof text))
        return text;
    return address;
}

std::string_view trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

bool isMarker(std::string_view line, std::string_view marker) {
    const std::string_view text = trimmed(line);
    return text.starts_with(marker) &&
           (text.size() == marker.size() || text[marker.size()] == ' ' || text[marker.size()] == '\t');
}

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> result;
    std::istringstream stream{std::string(line)};
    for (std::string word; stream >> word;) result.push_back(word);
    return result;
}

// What the hosts file's blocks hold: how many start, whether each ends, and
// the address of every name listed inside them.
struct Blocks {
    int count = 0;
    bool unfinished = false;
    std::vector<std::pair<std::string, std::string>> entries;  // name, address
};

Blocks readBlocks(std::string_view content) {
    Blocks blocks;
    bool inside = false;
    while (!content.empty()) {
        const auto end = content.find('\n');
        const std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        if (isMarker(line, hosts::kStartMarker)) {
            if (inside) blocks.unfinished = true;
            inside = true;
            ++blocks.count;
            continue;
        }
        if (isMarker(line, hosts::kEndMarker)) {
            inside = false;
            continue;
        }
        if (!inside) continue;
        const std::string_view entry = trimmed(line.substr(0, line.find('#')));
        const auto fields = words(entry);
        for (std::size_t i = 1; i < fields.size(); ++i) blocks.entries.emplace_back(fields[i], fields[0]);
    }
    if (inside) blocks.unfinished = true;
    return blocks;
}

}  // namespace

CheckResult engineCheck(const EngineFacts& facts) {
    if (!facts.reachable)
        return failure("Docker engine", "not reachable: " + facts.error, docker::engineStartHint());
    return ok("Docker engine",
              "reachable, version " + (facts.serverVersion.empty() ? "unknown" : facts.serverVersion));
}

CheckResult clockCheck(const EngineFacts& facts) {
    if (!facts.reachable)
        return warning("Clock", "not compared: the engine is not reachable", "Start Docker first");
    if (!facts.clockOffset)
        return warning("Clock", "not compared: the engine did not say what time it is",
                       "Check the engine's version");
    const auto offset = *facts.clockOffset;
    const double seconds = std::abs(static_cast<double>(offset.count())) / 1000.0;
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << seconds << " s " << (offset.count() >= 0 ? "behind" : "ahead of") << " the engine's";
    if (std::chrono::abs(offset) > kClockTolerance)
        return warning("Clock", "this machine's clock is " + text.str(),
                       "Synchronise the clocks (timedatectl set-ntp true) on this machine and the engine's");
    return ok("Clock", "within " + std::to_string(kClockTolerance.count() / 1000) + " s of the engine's (" +
                           text.str() + ")");
}

CheckResult composeCheck(const ComposeFacts& facts) {
    if (!facts.present)
        return failure("Docker Compose", "not available: " + facts.error,
                       "Install the Compose plugin (docker-compose-plugin or docker-compose-v2)");
    return ok("Docker Compose", "version " + (facts.version.empty() ? "unknown" : facts.version));
}

CheckResult groupCheck(const GroupFacts& facts) {
    const std::string name = "Docker group";
    if (facts.root) return ok(name, "running as root");
    const std::string who = facts.user.empty() ? "this user" : "user " + facts.user;
    if (facts.inGroupNow) return ok(name, who + " is in the docker group");
    if (facts.listedInGroup)
        return warning(name, who + " was added to the docker group after this session began",
                       "Log out and back in (or run 'newgrp docker')");
    if (facts.engineReachable) return ok(name, who + " is not in the docker group, but the engine answers");
    const std::string add =
        "sudo usermod -aG docker " + (facts.user.empty() ? std::string("$USER") : facts.user);
    if (!facts.groupExists)
        return failure(name, "there is no docker group on this machine",
                       "Install Docker, then " + add + " and log in again");
    return failure(name, who + " is not in the docker group", add + ", then log out and back in");
}

CheckResult diskCheck(const DiskFacts& facts) {
    const std::string name = "Disk space";
    if (!facts.engineLocal)
        return ok(name, "not measured here: the engine keeps its data on another machine");
    if (!facts.freeBytes)
        return warning(name,
                       "could not measure the free space" + (facts.path.empty() ? "" : " at " + facts.path) +
                           ": " + facts.error,
                       "Check with 'df -h' where Docker keeps its data");
    const std::string detail = gibibytes(*facts.freeBytes) + " free at " + facts.path;
    if (*facts.freeBytes < kLowDiskBytes)
        return warning(name, detail + " (less than " + gibibytes(kLowDiskBytes) + ")",
                       "Free space there (docker system prune removes unused images and containers)");
    return ok(name, detail);
}

CheckResult portCheck(const PortFacts& facts) {
    const std::string port = std::to_string(facts.port);
    const std::string name = "Port " + port;
    if (!facts.engineLocal) return ok(name, "not checked here: the engine runs on another machine");
    if (!facts.listening) return ok(name, "free");
    if (!facts.ownContainers.empty())
        return ok(name, "held by the platform's " + joined(facts.ownContainers));
    const std::string holder = facts.holder.empty() ? "an unknown process" : facts.holder;
    if (facts.heldByDockerProxy) {
        const std::string detail = "held by a container that is not the platform's (" + holder + ")";
        if (!facts.containersKnown)
            return warning(
                name, "held by a container (" + holder + "); the platform's containers could not be listed",
                "Check 'docker ps --filter publish=" + port + "'");
        return failure(name, detail,
                       "Stop the container that publishes it (docker ps --filter publish=" + port + ")");
    }
    return failure(name, "held by " + holder,
                   "Stop that program or move it to another port; the platform needs port " + port);
}

CheckResult hostsCheck(const std::string& hostsPath, const Result<std::string>& content,
                       const std::string& baseDomain, const std::string& ipAddress) {
    const std::string name = "Hosts block";
    if (!content)
        return failure(name, "cannot read " + hostsPath + ": " + content.error().message(),
                       "Check that " + hostsPath + " exists and is readable");
    const std::string byHand = "add the VELUN block by hand: " + hosts::entryLine(baseDomain, ipAddress);
    const Fix reinstall{"Run 'velun install' again, or " + byHand, "Press Install VELUN again, or " + byHand};
    const Blocks blocks = readBlocks(*content);
    if (blocks.count == 0) return failure(name, "no VELUN block in " + hostsPath, reinstall);
    const std::string expected = canonicalAddress(ipAddress);
    std::vector<std::string> missing;
    std::vector<std::string> elsewhere;
    for (const auto& host : hosts::GetVelunHosts(baseDomain)) {
        const auto entry = std::find_if(blocks.entries.begin(), blocks.entries.end(),
                                        [&](const auto& candidate) { return candidate.first == host; });
        if (entry == blocks.entries.end())
            missing.push_back(host);
        else if (canonicalAddress(entry->second) != expected)
            elsewhere.push_back(host + " -> " + entry->second);
    }
    if (!elsewhere.empty())
        return failure(name, "the block points " + joined(elsewhere) + ", the record says " + ipAddress,
                       reinstall);
    if (!missing.empty()) return failure(name, "the block lacks " + joined(missing), reinstall);
    if (blocks.unfinished)
        return warning(name, "a VELUN block in " + hostsPath + " has no end marker", reinstall);
    if (blocks.count > 1)
        return warning(name, std::to_string(blocks.count) + " VELUN blocks in " + hostsPath,
                       "Remove all but one (the next install rewrites them as one)");
    return ok(name, "present in " + hostsPath + ", every name points at " + ipAddress);
}

CheckResult namesCheck(const std::vector<NameFacts>& names, const std::string& ipAddress) {
    const std::string name = "Name resolution";
    const std::string expected = canonicalAddress(ipAddress);
    std::vector<std::string> failed;
    std::vector<std::string> notFirst;
    for (const auto& facts : names) {
        if (facts.addresses.empty()) {
            failed.push_back(facts.name + " does not resolve (" + facts.error + ")");
            continue;
        }
        std::vector<std::string> canonical;
        for (const auto& address : facts.addresses) canonical.push_back(canonicalAddress(address));
        const auto found = std::find(canonical.begin(), canonical.end(), expected);
        if (found == canonical.end())
            failed.push_back(facts.name + " resolves to " + canonical.front() + ", not " + ipAddress);
        else if (found != canonical.begin())
            notFirst.push_back(facts.name + " resolves to " + canonical.front() + " first");
    }
    const std::string fix =
        "Check the VELUN block in /etc/hosts and that /etc/nsswitch.conf reads 'files' before 'dns'";
    if (!failed.empty()) return failure(name, joined(failed, "; "), fix);
    if (!notFirst.empty()) return warning(name, joined(notFirst, "; ") + ", " + ipAddress + " later", fix);
    return ok(name, "all " + std::to_string(names.size()) + " names resolve to " + ipAddress);
}

std::optional<std::chrono::system_clock::time_point> parseCertificateTime(const std::string& text) {
    std::tm fields{};
    const char* end = ::strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &fields);
    if (end == nullptr || *end != '\0') return std::nullopt;
    const time_t seconds = ::timegm(&fields);
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

CheckResult adminCheck(const AdminFacts& facts, std::chrono::system_clock::time_point now) {
    const std::string name = "Admin address";
    if (!facts.answered)
        return failure(name, facts.error,
                       {"Start VELUN ('velun start') and check its containers ('velun status')",
                        "Press Start VELUN, then look at the containers on the Container Status tab"});
    std::string detail =
        facts.address + " answers at " + facts.ip + " (HTTP " + std::to_string(facts.status) + ")";
    if (facts.certificateExpiry.empty()) return ok(name, detail + "; no certificate seen");
    detail += "; certificate " +
              (facts.certificateSubject.empty() ? std::string() : facts.certificateSubject + ", ");
    const auto expiry = parseCertificateTime(facts.certificateExpiry);
    const std::string renew = "Renew the platform's certificate";
    if (expiry && *expiry <= now) return warning(name, detail + "expired " + facts.certificateExpiry, renew);
    if (expiry && *expiry - now < kCertificateNotice)
        return warning(name, detail + "expires soon, " + facts.certificateExpiry, renew);
    return ok(name, detail + "expires " + facts.certificateExpiry);
}

CheckResult recordCheck(const std::string& recordPath, const Result<config::Config>& record,
                        bool missingRecord) {
    const std::string name = "Installation record";
    if (missingRecord)
        return warning(name, "nothing is installed here (no " + recordPath + ")",
                       {"Install VELUN, or give the working directory of the installation (--work-dir)",
                        "Press Install VELUN, or type the installation's folder into Working Directory and "
                        "press Diagnostics again"});
    if (!record)
        return failure(name, record.error().message(),
                       "Repair or remove " + recordPath + ", then install again");
    return ok(name, "version " + record->Version + " in " + record->InstallDir);
}

CheckResult installDirCheck(const std::string& installDir, const std::string& directoryError,
                            const std::vector<std::string>& problems) {
    const std::string name = "Installation directory";
    const Fix fix{"Run 'velun update' to download the deployment files again",
                  "Press Update VELUN to download the deployment files again"};
    if (!directoryError.empty()) return failure(name, installDir + ": " + directoryError, fix);
    if (!problems.empty()) return failure(name, installDir + ": " + joined(problems), fix);
    return ok(name, installDir + " holds compose.yaml, .env and velun.env");
}

CheckResult updateCheck(const Result<std::optional<config::UpdateJournal>>& journal) {
    const std::string name = "Interrupted update";
    const Fix fix{"Run 'velun update': it rolls the interrupted update back or finishes it first",
                  "Press Update VELUN: it rolls the interrupted update back or finishes it first"};
    if (!journal) return failure(name, journal.error().message(), fix);
    if (!*journal) return ok(name, "none pending");
    static constexpr const char* kStages[] = {"backup", "download", "finish",
                                              "keep",   "staged",   "staged-keep"};
    return failure(name,
                   "an update from version " + (*journal)->Previous.Version + " was interrupted at its " +
                       kStages[static_cast<int>((*journal)->Stage)] + " step",
                   fix);
}

CheckResult rollbackCheck(const Result<std::optional<backup::RollbackJournal>>& journal) {
    const std::string name = "Interrupted rollback";
    const Fix fix{"Run 'velun rollback': it finishes the interrupted rollback",
                  "Press Roll Back: it finishes the interrupted rollback"};
    if (!journal) return failure(name, journal.error().message(), fix);
    if (!*journal) return ok(name, "none pending");
    return failure(name, "a rollback was interrupted at " + backup::rollbackStageText(**journal), fix);
}

}  // namespace internal::diagnostics
