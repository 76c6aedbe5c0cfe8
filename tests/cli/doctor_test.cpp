// `velun doctor` end to end against fake docker, on a private /etc (and,
// where one can be made, a network namespace of its own, where nothing else
// listens on 80 or 443): a healthy installation, then one fault at a time,
// each giving its own failure and fix while the other checks go on.
#include "internal/diagnostics/doctor.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/velun_command.hpp"
#include "internal/backup/rollback_journal.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/config/config.hpp"
#include "internal/config/update_journal.hpp"
#include "internal/docker/environment.hpp"
#include "internal/hosts/hosts.hpp"
#include "support/fake_programs.hpp"
#include "support/private_etc.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::FakePrograms;
using test_support::TempDir;
using test_support::writeFile;

// Runs the doctor command inside the test process and reads its report line by line. SetUp builds
// a healthy installation: a record, its files, the hosts block and a fake docker whose replies
// partly come from files. A test then breaks something, calls doctor() and looks up single checks
// with lineOf. The engine's info reply has to be set in each test, by engineAnswers or by a
// failing rule, before doctor() runs. What needs port 443 is asserted only where
// startAdminResponder could serve it.
constexpr const char* kDomain = "velun.test";
constexpr const char* kAddress = "127.0.0.1";

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The report line of one check.
std::string lineOf(const std::string& report, const std::string& check) {
    // The status fills a column of eight characters ("ok" and six spaces, or "failure" and one),
    // so the check's name begins at index 8. The size test keeps substr from throwing on shorter
    // lines. An absent check gives an empty string, which fails the callers' comparisons.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 8 && line.substr(8).starts_with(check + ": ")) return line;
    return {};
}

// In UTC with a trailing Z, the form in which the fake engine reports its SystemTime.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return text;
}

class Doctor : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests rewrite /etc/hosts and /etc/nsswitch.conf, so without a private /etc they are
        // skipped before anything is written.
        if (auto problem = test_support::privateEtcProblem()) GTEST_SKIP() << *problem;
        privateNetwork = std::getenv("VELUN_PRIVATE_NETWORK") != nullptr;
        // A context or host inherited from the developer's shell would otherwise decide which
        // engine is asked.
        internal::docker::unsetDockerContextVariable();
        ::unsetenv("DOCKER_HOST");
        installDir = work / "ZiruRuvez";
        std::filesystem::create_directories(installDir);
        // The files the installation directory is expected to hold; taking one away makes that
        // check fail.
        for (const char* file : {"compose.yaml", ".env", "velun.env"}) writeFile(installDir / file, "A=1\n");
        ASSERT_TRUE(internal::config::SaveConfig(work.str(), {.InstallDir = installDir.string(),
                                                              .BaseURL = kDomain,
                                                              .IPAddress = kAddress,
                                                              .Version = "latest",
                                                              .DockerContext = "native"}));
        // The same domain and address as in the record, so that the two agree until a test changes
        // one.
        ASSERT_TRUE(internal::hosts::UpdateHosts(kDomain, kAddress, false));
        fakes.addRule("docker", "compose version", 0, "Docker Compose version v2.29.7");
        // Empty means that no container is listed. The rule below answers from this file, so
        // startAdminResponder can add the proxy later by rewriting it, with no new rule.
        writeFile(fakes.scratchDir() / "ps.json", "");
        fakes.addRule("docker", "ps *", 0, "<" + (fakes.scratchDir() / "ps.json").string());
    }

    void TearDown() override {
        // A pid of 0 means none was started, and kill with 0 would signal the test's own process
        // group. Waiting for the child makes sure port 443 is free again for the next test.
        if (responder > 0) {
            ::kill(responder, SIGTERM);
            ::waitpid(responder, nullptr, 0);
        }
        (void)internal::hosts::RemoveVelunHosts(false);
    }

    // An HTTPS responder on port 443 (openssl s_server with a certificate made
    // here) for the admin address, listed by the engine as the platform's
    // proxy container publishing the port; only in a network namespace of our
    // own, where the port is ours. False when there is none.
    bool startAdminResponder() {
        if (!privateNetwork) return false;
        const std::string certificate = (work / "cert.pem").string();
        const std::string key = (work / "key.pem").string();
        // With a null started the program is awaited, and true means it exited with 0. Otherwise
        // it is left running and its pid handed back, and true means only that it was started.
        auto run = [](std::vector<std::string> argv, pid_t* started) {
            // posix_spawn wants a null-terminated array of writable strings. The pointers lead
            // into argv, the lambda's own copy, which outlives the call.
            std::vector<char*> pointers;
            for (auto& argument : argv) pointers.push_back(argument.data());
            pointers.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            // No search through PATH is made, so the first argument must be a full path. Failure
            // comes back as the return value, not in errno.
            const int rc = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) return false;
            if (started != nullptr) {
                *started = pid;
                return true;
            }
            int status = 0;
            return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        };
        // The key is left without a passphrase (-nodes), since nobody is there to type one when
        // the server starts. The common name is what the healthy test looks for in the report.
        if (!run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                  "-nodes", "-subj", std::string("/CN=admin.") + kDomain, "-days", "90", "-keyout", key,
                  "-out", certificate},
                 nullptr))
            return false;
        if (!run({"/usr/bin/openssl", "s_server", "-accept", "443", "-cert", certificate, "-key", key, "-www",
                  "-quiet"},
                 &responder))
            return false;
        // One container in the form of docker's JSON listing. Its published port lets the doctor
        // put port 443 down to velun-proxy-1 instead of to a foreign program.
        writeFile(fakes.scratchDir() / "ps.json",
                  R"({"Names":"velun-proxy-1","Image":"velun/proxy","State":"running","Status":"Up",)"
                  R"("Ports":"0.0.0.0:443->443/tcp","Labels":"com.docker.compose.service=proxy"})"
                  "\n");
        // The spawn returns before openssl listens, so the port is tried up to 100 times with 30
        // ms between tries, about three seconds in all.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // A fresh socket for each try, because the state of a socket after a failed connect is
            // unspecified.
            internal::common::UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(443);
            if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return true;
            ::usleep(30'000);
        }
        // The server's pid is already in responder, so TearDown stops it in this case too.
        return false;
    }

    // The engine answering, after any rule a test put first.
    void engineAnswers() {
        fakes.addRule("docker", "info *", 0, "<" + (fakes.scratchDir() / "info.json").string());
    }

    // Runs the command with string streams in place of the standard ones and gives back its exit
    // status and both outputs. The info reply is written anew on each call, so a second run in the
    // same test does not show the Clock check an old time.
    CommandRun doctor(std::vector<std::string> more = {}) {
        // The engine's clock is read as it answers.
        writeFile(fakes.scratchDir() / "info.json", R"({"ServerVersion":"27.3.1","DockerRootDir":")" +
                                                        work.str() + R"(","SystemTime":")" + utcNow() +
                                                        R"("})" + "\n");
        std::vector<std::string> args = {"doctor", "--work-dir", work.str()};
        args.insert(args.end(), more.begin(), more.end());
        std::istringstream in;
        std::ostringstream out, err;
        const int status = cli::runVelun(args, {in, out, err, false, false});
        return {status, out.str(), err.str()};
    }

    FakePrograms fakes{{.realTools = {"bash", "sh", "env", "cat", "sleep", "true", "false", "timeout"}}};
    TempDir work;
    std::filesystem::path installDir;
    bool privateNetwork = false;
    pid_t responder = 0;
};

TEST_F(Doctor, AHealthyInstallationPassesEveryCheckQuickly) {
    engineAnswers();
    const bool responding = startAdminResponder();
    // Taken after the responder is up, so making the certificate and waiting for the port do not
    // count towards the two seconds.
    const auto started = std::chrono::steady_clock::now();
    const CommandRun run = doctor();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // Without the responder nothing answers at the admin address, so the overall status says
    // nothing about the installation and is left unchecked.
    if (responding) {
        EXPECT_EQ(run.status, cli::kSucceeded) << run.out << run.err;
        const std::string admin = lineOf(run.out, "Admin address");
        EXPECT_TRUE(
            admin.starts_with("ok      Admin address: https://admin.velun.test/ answers at 127.0.0.1"))
            << admin;
        EXPECT_TRUE(contains(admin, "CN = admin.velun.test, expires ")) << admin;
        EXPECT_EQ(lineOf(run.out, "Port 443"), "ok      Port 443: held by the platform's velun-proxy-1");
    }
    // These ten hold with or without a network namespace, as none of them depends on who has port
    // 80 or 443.
    for (const char* check :
         {"Docker engine", "Docker Compose", "Docker group", "Installation record", "Installation directory",
          "Interrupted update", "Interrupted rollback", "Hosts block", "Name resolution", "Clock"})
        EXPECT_TRUE(lineOf(run.out, check).starts_with("ok ")) << check << "\n" << run.out;
    if (privateNetwork) {
        EXPECT_EQ(lineOf(run.out, "Port 80"), "ok      Port 80: free") << run.out;
    }
    EXPECT_TRUE(contains(lineOf(run.out, "Docker engine"), "27.3.1"));
    EXPECT_TRUE(contains(lineOf(run.out, "Name resolution"), "all 9 names resolve to 127.0.0.1"));

    // The same report for scripts: JSON alone on standard output.
    const CommandRun json = doctor({"--json"});
    // parse throws on anything before or after the document, so a stray line on standard output
    // fails the test.
    const auto document = nlohmann::json::parse(json.out);
    // The ten checks of the loop above, ports 80 and 443 and the admin address make 13; more may
    // be added without touching this.
    EXPECT_GE(document.at("checks").size(), 13u);
    if (responding) {
        EXPECT_EQ(json.status, cli::kSucceeded);
        EXPECT_EQ(document.at("ok"), true);
        EXPECT_EQ(document.at("failures"), 0);
    }
}

TEST_F(Doctor, EngineStopped) {
    // Takes the place of engineAnswers: docker is there, but its info call exits with 1.
    fakes.addRule("docker", "info *", 1, "");
    const CommandRun run = doctor();
    EXPECT_EQ(run.status, cli::kFailed);
    const std::string line = lineOf(run.out, "Docker engine");
    EXPECT_TRUE(line.starts_with("failure Docker engine: not reachable: docker: exit status 1")) << line;
    EXPECT_TRUE(contains(line, "Fix: Start Docker (sudo systemctl start docker)")) << line;
    // Checks that do not need the engine still report as they are.
    EXPECT_TRUE(lineOf(run.out, "Hosts block").starts_with("ok ")) << run.out;
    // The engine's time comes with the info reply, so without it the clock cannot be compared: a
    // warning, not a failure.
    EXPECT_TRUE(lineOf(run.out, "Clock").starts_with("warning ")) << run.out;
}

TEST_F(Doctor, HostsBlockRemoved) {
    engineAnswers();
    ASSERT_TRUE(internal::hosts::RemoveVelunHosts(false));
    const CommandRun run = doctor();
    EXPECT_EQ(run.status, cli::kFailed);
    const std::string line = lineOf(run.out, "Hosts block");
    EXPECT_TRUE(line.starts_with("failure Hosts block: no VELUN block in /etc/hosts")) << line;
    EXPECT_TRUE(contains(line, "Fix: Run 'velun install' again")) << line;
    // One cause shows up in two checks, because the names under velun.test resolve only through
    // the block.
    EXPECT_TRUE(lineOf(run.out, "Name resolution").starts_with("failure ")) << run.out;
    EXPECT_TRUE(lineOf(run.out, "Docker engine").starts_with("ok ")) << run.out;
}

// The block is right, but the resolver never reads /etc/hosts: only the names' check fails.
TEST_F(Doctor, ANameNotResolving) {
    engineAnswers();
    // The private /etc lives as long as the whole test program: put it back for the tests after this one.
    struct Restore {
        // Read before the file is overwritten below; the destructor writes it back however the
        // test is left.
        std::string saved = test_support::readFile("/etc/nsswitch.conf");
        ~Restore() { writeFile("/etc/nsswitch.conf", saved); }
    } restore;
    // Leaves out "files", the source that makes the resolver look in /etc/hosts.
    writeFile("/etc/nsswitch.conf", "hosts: dns\n");
    const CommandRun run = doctor();
    EXPECT_EQ(run.status, cli::kFailed);
    const std::string line = lineOf(run.out, "Name resolution");
    EXPECT_TRUE(line.starts_with("failure Name resolution: ")) << line;
    EXPECT_TRUE(contains(line, "admin.velun.test does not resolve")) << line;
    EXPECT_TRUE(contains(line, "Fix: Check the VELUN block in /etc/hosts and that /etc/nsswitch.conf"))
        << line;
    EXPECT_TRUE(lineOf(run.out, "Hosts block").starts_with("ok ")) << run.out;
}

TEST_F(Doctor, Port443HeldByAnotherProcess) {
    engineAnswers();
    internal::common::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener);
    // Lets the bind succeed while closed connections of an earlier responder are still in
    // TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(443);
    // Port 443 itself where this namespace lets us have it; else any free port, named to the doctor.
    const bool real443 = ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!real443) {
        // Port 0 lets the kernel choose a free one; getsockname below tells which it was.
        address.sin_port = 0;
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    const std::string check = "Port " + std::to_string(port);

    std::string report;
    // The command checks port 443 by itself. Any other port has to be passed to runDoctor
    // directly, so that branch has no exit status to check.
    if (real443) {
        const CommandRun run = doctor();
        EXPECT_EQ(run.status, cli::kFailed);
        report = run.out;
    } else {
        report = internal::diagnostics::reportText(
            internal::diagnostics::runDoctor({.workDir = work.str(), .ports = {port}}));
    }
    const std::string line = lineOf(report, check);
    EXPECT_TRUE(line.starts_with("failure " + check + ": held by ")) << report;
    // The listener belongs to the test program, so the holder the doctor finds must be this very
    // process.
    EXPECT_TRUE(contains(line, "(process " + std::to_string(::getpid()) + ")")) << line;
    EXPECT_TRUE(contains(line, "Fix: Stop that program")) << line;
}

TEST_F(Doctor, InterruptedUpdateOrRollbackAndIncompleteDirectory) {
    engineAnswers();
    // Three faults at once, to show that each gets its own line: a journal left by an update, one
    // left by a rollback, and a missing environment file.
    ASSERT_TRUE(internal::config::SaveUpdateJournal(
        work.str(), {.Stage = internal::config::UpdateStage::Download, .Previous = {.Version = "1.0"}}));
    ASSERT_TRUE(
        internal::backup::SaveRollbackJournal(work.str(), {.stage = internal::backup::RollbackStage::Files}));
    std::filesystem::remove(installDir / "velun.env");
    const CommandRun run = doctor();
    EXPECT_EQ(run.status, cli::kFailed);
    EXPECT_TRUE(lineOf(run.out, "Interrupted update").starts_with("failure ")) << run.out;
    // The stage in the journal decides the wording: Files is reported as the swap of the release
    // directories.
    EXPECT_TRUE(
        lineOf(run.out, "Interrupted rollback")
            .starts_with("failure Interrupted rollback: a rollback was interrupted at the swap of the "
                         "release directories"))
        << run.out;
    EXPECT_TRUE(contains(lineOf(run.out, "Installation directory"), "velun.env is missing")) << run.out;
}

TEST_F(Doctor, BundleBesideTheReport) {
    engineAnswers();
    const bool responding = startAdminResponder();
    const std::string file = (work / "support.tar.gz").string();
    const CommandRun run = doctor({"--bundle", file});
    // The exit status follows the checks even when a bundle is written, so success can be expected
    // only with the responder up.
    if (responding) {
        EXPECT_EQ(run.status, cli::kSucceeded) << run.out << run.err;
    }
    EXPECT_TRUE(contains(run.out, "Diagnostics bundle written to " + file)) << run.out;
    // The environment files hold only "A=1", too short to be looked for elsewhere.
    EXPECT_TRUE(contains(run.out, "No value of .env or velun.env appeared elsewhere in the bundle"))
        << run.out;
    // The bundle describes the operator's system, so only its owner may read or write it.
    EXPECT_EQ(test_support::modeOf(file), 0600u);
    // The parent directories do not exist and are not created, so the write fails and the command
    // with it.
    const CommandRun nowhere = doctor({"--bundle", (work / "no" / "such" / "b.tgz").string()});
    EXPECT_EQ(nowhere.status, cli::kFailed);
    EXPECT_TRUE(contains(nowhere.out + nowhere.err, "failed to write the diagnostics bundle")) << nowhere.err;
}

}  // namespace
