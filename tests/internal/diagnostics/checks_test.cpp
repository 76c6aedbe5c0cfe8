// Each check's verdict from injected facts: the level, and the words of the
// detail and the fix that tell the operator what is wrong and what to do.
#include "internal/diagnostics/checks.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "internal/hosts/block.hpp"

namespace {

using internal::common::Error;
using internal::common::Result;
using namespace internal::diagnostics;
using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Case {
    const char* what;
    std::function<CheckResult()> check;
    Level level;
    const char* detailHolds;
    const char* fixHolds;  // "" when the fix is not looked at
};

void expectCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const CheckResult result = c.check();
        EXPECT_EQ(result.level, c.level) << c.what << ": " << result.detail;
        EXPECT_TRUE(contains(result.detail, c.detailHolds)) << c.what << ": " << result.detail;
        EXPECT_TRUE(contains(result.fix, c.fixHolds)) << c.what << ": " << result.fix;
        if (result.level != Level::Ok) {
            EXPECT_FALSE(result.fix.empty()) << c.what;
        }
    }
}

const EngineFacts kEngine{.reachable = true,
                          .error = {},
                          .serverVersion = "27.3.1",
                          .rootDir = "/var/lib/docker",
                          .clockOffset = 300ms};

TEST(DiagnosticsChecks, EngineComposeGroupDiskAndClock) {
    expectCases({
        {"engine up", [] { return engineCheck(kEngine); }, Level::Ok, "27.3.1", ""},
        {"engine down", [] { return engineCheck({.error = "Cannot connect to the Docker daemon"}); },
         Level::Failure, "Cannot connect", "systemctl start docker"},
        {"compose present", [] { return composeCheck({.present = true, .version = "2.29.7"}); }, Level::Ok,
         "2.29.7", ""},
        {"compose missing",
         [] { return composeCheck({.error = "docker: 'compose' is not a docker command"}); }, Level::Failure,
         "not a docker command", "docker-compose-plugin"},
        {"root", [] { return groupCheck({.root = true}); }, Level::Ok, "root", ""},
        {"member now", [] { return groupCheck({.user = "ana", .groupExists = true, .inGroupNow = true}); },
         Level::Ok, "ana is in", ""},
        {"added, not logged in again",
         [] { return groupCheck({.user = "ana", .groupExists = true, .listedInGroup = true}); },
         Level::Warning, "after this session", "Log out"},
        {"not a member, engine refuses", [] { return groupCheck({.user = "ana", .groupExists = true}); },
         Level::Failure, "not in the docker group", "usermod -aG docker ana"},
        {"not a member, engine answers anyway (rootless, DOCKER_HOST)",
         [] { return groupCheck({.user = "ana", .groupExists = true, .engineReachable = true}); }, Level::Ok,
         "engine answers", ""},
        {"no docker group", [] { return groupCheck({.user = "ana"}); }, Level::Failure, "no docker group",
         "Install Docker"},
        {"plenty of space", [] { return diskCheck({.path = "/var/lib/docker", .freeBytes = 40ull << 30}); },
         Level::Ok, "40.0 GiB free at /var/lib/docker", ""},
        {"just under 5 GiB", [] { return diskCheck({.path = "/d", .freeBytes = kLowDiskBytes - 1}); },
         Level::Warning, "less than 5.0 GiB", "docker system prune"},
        {"exactly 5 GiB", [] { return diskCheck({.path = "/d", .freeBytes = kLowDiskBytes}); }, Level::Ok,
         "5.0 GiB", ""},
        {"unmeasurable", [] { return diskCheck({.path = "/gone", .error = "No such file or directory"}); },
         Level::Warning, "No such file", "df -h"},
        {"remote engine", [] { return diskCheck({.engineLocal = false}); }, Level::Ok, "another machine", ""},
        {"clock close", [] { return clockCheck(kEngine); }, Level::Ok, "0.3 s behind", ""},
        {"clock 6 s ahead",
         [] {
             EngineFacts facts = kEngine;
             facts.clockOffset = -6s;
             return clockCheck(facts);
         },
         Level::Warning, "6.0 s ahead of", "timedatectl"},
        {"clock at the limit",
         [] {
             EngineFacts facts = kEngine;
             facts.clockOffset = kClockTolerance;
             return clockCheck(facts);
         },
         Level::Ok, "5.0 s", ""},
        {"engine without a time",
         [] {
             EngineFacts facts = kEngine;
             facts.clockOffset.reset();
             return clockCheck(facts);
         },
         Level::Warning, "did not say", ""},
        {"clock, engine down", [] { return clockCheck({}); }, Level::Warning, "not reachable",
         "Start Docker"},
    });
}

TEST(DiagnosticsChecks, Ports) {
    expectCases({
        {"free", [] { return portCheck({.port = 443}); }, Level::Ok, "free", ""},
        {"the platform's own",
         [] {
             return portCheck({.port = 443,
                               .listening = true,
                               .ownContainers = {"velun-proxy-1"},
                               .containersKnown = true,
                               .holder = "docker-proxy (process 77)",
                               .heldByDockerProxy = true});
         },
         Level::Ok, "velun-proxy-1", ""},
        {"another program",
         [] {
             return portCheck(
                 {.port = 443, .listening = true, .containersKnown = true, .holder = "nginx (process 812)"});
         },
         Level::Failure, "held by nginx (process 812)", "port 443"},
        {"a holder /proc does not show",
         [] { return portCheck({.port = 80, .listening = true, .containersKnown = true}); }, Level::Failure,
         "unknown process", ""},
        {"another container",
         [] {
             return portCheck({.port = 80,
                               .listening = true,
                               .containersKnown = true,
                               .holder = "docker-proxy (process 9)",
                               .heldByDockerProxy = true});
         },
         Level::Failure, "not the platform's", "publish=80"},
        {"a container while the list is unknown",
         [] {
             return portCheck({.port = 80,
                               .listening = true,
                               .holder = "docker-proxy (process 9)",
                               .heldByDockerProxy = true});
         },
         Level::Warning, "could not be listed", "publish=80"},
        {"remote engine", [] { return portCheck({.port = 80, .engineLocal = false, .listening = true}); },
         Level::Ok, "another machine", ""},
    });
}

TEST(DiagnosticsChecks, HostsBlock) {
    const std::string entry = internal::hosts::entryLine("example.org", "192.0.2.10");
    const std::string top = "127.0.0.1\tlocalhost\n";
    struct HostsCase {
        const char* what;
        Result<std::string> content;
        Level level;
        const char* detailHolds;
    };
    const std::vector<HostsCase> cases = {
        {"the block as written", top + "# VELUN START\n" + entry + "\n# VELUN END\n", Level::Ok,
         "every name"},
        {"CRLF line ends and other spacing",
         top + "  # VELUN START\r\n192.0.2.10\t" + entry.substr(entry.find(' ')) + "\r\n# VELUN END\r\n",
         Level::Ok, "every name"},
        {"no block", top, Level::Failure, "no VELUN block"},
        {"names listed outside a block only", top + entry + "\n", Level::Failure, "no VELUN block"},
        {"another address",
         top + "# VELUN START\n" + internal::hosts::entryLine("example.org", "192.0.2.99") +
             "\n# VELUN END\n",
         Level::Failure, "admin.example.org -> 192.0.2.99"},
        {"another domain",
         top + "# VELUN START\n" + internal::hosts::entryLine("example.net", "192.0.2.10") +
             "\n# VELUN END\n",
         Level::Failure, "lacks admin.example.org"},
        {"a name taken out", top + "# VELUN START\n192.0.2.10 example.org admin.example.org\n# VELUN END\n",
         Level::Failure, "lacks chat.example.org"},
        {"no end marker", top + "# VELUN START\n" + entry + "\n", Level::Warning, "no end marker"},
        {"two blocks",
         top + "# VELUN START\n" + entry + "\n# VELUN END\n# VELUN START\n" + entry + "\n# VELUN END\n",
         Level::Warning, "2 VELUN blocks"},
        {"unreadable", std::unexpected(Error("open /etc/hosts: Permission denied")), Level::Failure,
         "Permission denied"},
    };
    for (const auto& c : cases) {
        const CheckResult result = hostsCheck("/etc/hosts", c.content, "example.org", "192.0.2.10");
        EXPECT_EQ(result.level, c.level) << c.what << ": " << result.detail;
        EXPECT_TRUE(contains(result.detail, c.detailHolds)) << c.what << ": " << result.detail;
    }
    // The fix of a missing block gives the very line to add.
    EXPECT_TRUE(contains(hostsCheck("/etc/hosts", top, "example.org", "192.0.2.10").fix, entry));
}

TEST(DiagnosticsChecks, NamesResolveToTheRecordedAddress) {
    auto names = [](std::vector<std::string> adminAddresses, std::string error = {}) {
        return std::vector<NameFacts>{{"example.org", {"192.0.2.10"}, ""},
                                      {"admin.example.org", std::move(adminAddresses), std::move(error)}};
    };
    struct NamesCase {
        const char* what;
        std::vector<NameFacts> names;
        std::string ip;
        Level level;
        const char* detailHolds;
    };
    const std::vector<NamesCase> cases = {
        {"all there", names({"192.0.2.10"}), "192.0.2.10", Level::Ok, "all 2 names"},
        {"IPv6 written another way",
         {{"example.org", {"2001:db8::10"}, ""}},
         "2001:0db8:0:0::10",
         Level::Ok,
         "all 1 names"},
        {"not resolving", names({}, "Name or service not known"), "192.0.2.10", Level::Failure,
         "admin.example.org does not resolve (Name or service not known)"},
        {"elsewhere", names({"203.0.113.5"}), "192.0.2.10", Level::Failure, "resolves to 203.0.113.5, not"},
        {"another address first", names({"203.0.113.5", "192.0.2.10"}), "192.0.2.10", Level::Warning,
         "203.0.113.5 first"},
    };
    for (const auto& c : cases) {
        const CheckResult result = namesCheck(c.names, c.ip);
        EXPECT_EQ(result.level, c.level) << c.what << ": " << result.detail;
        EXPECT_TRUE(contains(result.detail, c.detailHolds)) << c.what << ": " << result.detail;
    }
}

TEST(DiagnosticsChecks, RecordDirectoryAndInterruptedUpdateOrRollback) {
    const internal::config::Config record{.InstallDir = "/w/ZiruRuvez",
                                          .BaseURL = "example.org",
                                          .IPAddress = "192.0.2.10",
                                          .Version = "latest",
                                          .DockerContext = "native"};
    using Journal = Result<std::optional<internal::config::UpdateJournal>>;
    using RollbackNote = Result<std::optional<internal::backup::RollbackJournal>>;
    expectCases({
        {"record read", [&] { return recordCheck("/w/.velun-config.json", record, false); }, Level::Ok,
         "latest", ""},
        {"no record", [] { return recordCheck("/w/.velun-config.json", std::unexpected(Error("x")), true); },
         Level::Warning, "nothing is installed", "--work-dir"},
        {"broken record",
         [] {
             return recordCheck("/w/.velun-config.json",
                                std::unexpected(Error("failed to unmarshal config: syntax error")), false);
         },
         Level::Failure, "failed to unmarshal", "Repair or remove /w/.velun-config.json"},
        {"directory complete", [] { return installDirCheck("/w/ZiruRuvez", {}, {}); }, Level::Ok,
         "compose.yaml", ""},
        {"directory gone", [] { return installDirCheck("/w/ZiruRuvez", "is missing", {}); }, Level::Failure,
         "/w/ZiruRuvez: is missing", "velun update"},
        {"a file gone", [] { return installDirCheck("/w/ZiruRuvez", {}, {"velun.env is missing"}); },
         Level::Failure, "velun.env is missing", ""},
        {"no journal", [] { return updateCheck(Journal(std::nullopt)); }, Level::Ok, "none pending", ""},
        {"journal left",
         [&] {
             return updateCheck(Journal(internal::config::UpdateJournal{
                 .Stage = internal::config::UpdateStage::Download, .Previous = record}));
         },
         Level::Failure, "interrupted at its download step", "velun update"},
        {"journal unreadable",
         [] { return updateCheck(Journal(std::unexpected(Error("failed to read update note: x")))); },
         Level::Failure, "failed to read update note", ""},
        {"journal of a staged update",
         [&] {
             return updateCheck(Journal(internal::config::UpdateJournal{
                 .Stage = internal::config::UpdateStage::StagedKeep, .Previous = record}));
         },
         Level::Failure, "interrupted at its staged-keep step", ""},
        {"no rollback journal", [] { return rollbackCheck(RollbackNote(std::nullopt)); }, Level::Ok,
         "none pending", ""},
        {"rollback journal left",
         [] {
             return rollbackCheck(RollbackNote(internal::backup::RollbackJournal{
                 .stage = internal::backup::RollbackStage::Volumes, .volume = "velun_data"}));
         },
         Level::Failure, "interrupted at volume velun_data (half-restored)", "velun rollback"},
        {"rollback journal unreadable",
         [] {
             return rollbackCheck(RollbackNote(std::unexpected(Error("failed to read rollback note: x"))));
         },
         Level::Failure, "failed to read rollback note", "velun rollback"},
    });
}

TEST(DiagnosticsChecks, AdminAddressAndItsCertificate) {
    const auto now = *parseCertificateTime("Dec 16 16:00:00 2026 GMT");
    auto answered = [](std::string expiry) {
        return AdminFacts{.address = "https://admin.example.org/",
                          .ip = "192.0.2.10",
                          .answered = true,
                          .status = 302,
                          .certificateSubject = "CN = admin.example.org",
                          .certificateExpiry = std::move(expiry)};
    };
    expectCases({
        {"answers, certificate good for months",
         [&] { return adminCheck(answered("Jun  1 00:00:00 2027 GMT"), now); }, Level::Ok,
         "answers at 192.0.2.10 (HTTP 302); certificate CN = admin.example.org, expires Jun  1", ""},
        {"certificate runs out in a week",
         [&] { return adminCheck(answered("Dec 23 16:00:00 2026 GMT"), now); }, Level::Warning,
         "expires soon", "Renew"},
        {"certificate expired", [&] { return adminCheck(answered("Dec  1 00:00:00 2026 GMT"), now); },
         Level::Warning, "expired Dec  1", "Renew"},
        {"expiry in a form not understood", [&] { return adminCheck(answered("sometime"), now); }, Level::Ok,
         "expires sometime", ""},
        {"no answer",
         [&] {
             return adminCheck(
                 {.address = "https://admin.example.org/",
                  .ip = "192.0.2.10",
                  .error = "admin address https://admin.example.org/ did not answer at 192.0.2.10: "
                           "Connection refused"},
                 now);
         },
         Level::Failure, "Connection refused", "velun start"},
    });
}

TEST(DiagnosticsReport, TextJsonAndSummary) {
    Report report;
    report.checks = {{"Docker engine", Level::Ok, "reachable, version 27.3.1", "unused"},
                     {"Port 443", Level::Failure, "held by \x1b[31mevil\n(process 5)", "Stop that program"},
                     {"Clock", Level::Warning, "9.0 s ahead", "Synchronise"}};
    const std::string text = reportText(report);
    EXPECT_EQ(text,
              "ok      Docker engine: reachable, version 27.3.1\n"
              "failure Port 443: held by \\x1b[31mevil\\n(process 5) Fix: Stop that program\n"
              "warning Clock: 9.0 s ahead Fix: Synchronise\n");
    const std::string json = reportJson(report);
    EXPECT_TRUE(
        json.starts_with(R"({"ok":false,"failures":1,"warnings":1,"checks":[{"name":"Docker engine")"))
        << json;
    EXPECT_TRUE(contains(json, R"("level":"failure")")) << json;
    EXPECT_EQ(reportSummary(report), "1 failure, 1 warning");
    EXPECT_EQ(reportSummary(Report{{report.checks[0]}}), "All 1 checks passed");
}

}  // namespace
