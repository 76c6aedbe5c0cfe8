// The Docker check, the console offer with its answers, and the installation on
// Linux with the digest check of the downloaded script.
#include "internal/docker/check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "build_settings.hpp"
#include "docker_fixture.hpp"
#include "internal/common/environment.hpp"
#include "internal/docker/docker_install.hpp"
#include "internal/docker/help_texts.hpp"
#include "internal/http/sha256.hpp"

namespace internal::docker {
namespace {

// These tests run the Docker check, the console offer and the Linux installation against fake
// `docker`, `curl` and `sudo` programs, which record their arguments and follow rules for exit
// status and output. The fixture serves a small script as the download, and its known digest lets
// an installation get past the check. The tests then compare the recorded calls, the printed text
// and the errors. Recorded calls pile up within a test, so those that run several steps clear them
// in between.
const std::string kScript = "echo installing docker\n";
// The digest covers the script's final line feed too, and must be computed anew whenever `kScript`
// changes.
const std::string kScriptSha256 = "339df28f022705492e57e69cd7a9533212113a95696aed19634fd86f125c5497";
const std::string kScriptUrl = "https://get.example/install.sh";

// The expected text is spelled out here rather than taken from the code under test, so any change
// of wording shows. Only the script's address comes from the build settings.
const std::string kDockerHelp =
    "Docker is not installed. You can install it automatically by running:\n"
    "\n"
    "  velun install\n"
    "\n"
    "Or install manually using the official Docker script:\n"
    "\n"
    "  1. curl -fsSL " +
    std::string(build_settings::kDockerInstallScriptUrl) +
    " -o get-docker.sh\n"
    "  2. sudo sh get-docker.sh\n"
    "  3. sudo usermod -aG docker $USER\n"
    "  4. sudo systemctl start docker\n"
    "  5. Log out and back in (or run: newgrp docker)\n"
    "  6. Run this command again\n"
    "\n"
    "For distribution-specific instructions:\n"
    "  - Ubuntu/Debian: https://docs.docker.com/engine/install/ubuntu/\n"
    "  - CentOS/RHEL: https://docs.docker.com/engine/install/centos/\n"
    "  - Fedora: https://docs.docker.com/engine/install/fedora/";

const std::string kComposeHelp =
    "Docker Compose is not available. Install it using one of these methods:\n"
    "\n"
    "Method 1 - Install docker-compose-plugin (recommended):\n"
    "  sudo apt-get update\n"
    "  sudo apt-get install docker-compose-plugin\n"
    "\n"
    "Method 2 - Install standalone docker-compose:\n"
    "  sudo curl -L \"https://github.com/docker/compose/releases/latest/download/"
    "docker-compose-$(uname -s)-$(uname -m)\" -o /usr/local/bin/docker-compose\n"
    "  sudo chmod +x /usr/local/bin/docker-compose\n"
    "\n"
    "Then verify:\n"
    "  docker compose version";

// This is the whole output when the user declines, and only the beginning of it when they accept.
const std::string kOffer =
    "\n  Docker is not installed. Would you like to install it now?\n"
    "This will run the following commands:\n"
    "  1. curl -fsSL " +
    std::string(build_settings::kDockerInstallScriptUrl) +
    " -o get-docker.sh\n"
    "  2. sudo sh get-docker.sh\n"
    "  3. sudo usermod -aG docker $USER\n"
    "\nType 'yes' to proceed with installation, or 'no' to exit:\n";

// "abc" is the standard's own sample input. A directory can be opened but not read, so its error
// starts with "read".
TEST(Sha256, DigestsAFileAndFailsOnAMissingOne) {
    test_support::TempDir dir;
    test_support::writeFile(dir / "abc", "abc");
    EXPECT_EQ(http::sha256OfFile((dir / "abc").string()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(http::sha256OfFile((dir / "missing").string()).has_value());
    auto folder = http::sha256OfFile(dir.path().string());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().message(), "read " + dir.path().string() + ": Is a directory");
}

class CheckTest : public DockerTest {
protected:
    // The group step takes the user's name from the environment, so `USER` is fixed to "alice".
    // Values that were set before are kept for the destructor; a variable that was unset is not
    // recorded.
    CheckTest() {
        test_support::writeFile(scratch_ / "served-script", kScript);
        fakes_.setDownloadSource(scratch_ / "served-script");
        for (const char* name : {"USER", "LOGNAME"})
            if (const char* value = std::getenv(name)) savedUser_.emplace_back(name, value);
        ::setenv("USER", "alice", 1);
    }
    ~CheckTest() override {
        ::unsetenv("USER");
        ::unsetenv("LOGNAME");
        // Both variables were removed just above, so one that was unset before the test stays
        // unset.
        for (const auto& [name, value] : savedUser_) ::setenv(name.c_str(), value.c_str(), 1);
    }

    // The download is called as `-fsSL <url> -o <path>`, so the path is argument 3. Without such a
    // call the result is empty rather than an access past the end.
    std::string scriptPathOfDownload() const {
        const auto curls = argvsOf("curl");
        return curls.empty() || curls[0].size() < 4 ? std::string() : curls[0][3];
    }

    std::vector<std::pair<std::string, std::string>> savedUser_;
};

TEST_F(CheckTest, DockerCheckProbesEngineThenCompose) {
    EXPECT_TRUE(CheckDocker(false).has_value());
    // The engine is probed before Compose, and each probe runs once.
    EXPECT_EQ(argvsOf("docker"), (Argvs{{"version"}, {"compose", "version"}}));

    fakes_.clearCalls();
    // Only the Compose probe fails now; the engine still answers, so the error has to speak of
    // Compose and bring its own help text.
    fakes_.addRule("docker", "compose version", 1);
    auto compose = CheckDocker(false);
    ASSERT_FALSE(compose.has_value());
    EXPECT_EQ(compose.error().message(),
              "docker compose is not available: docker: exit status 1\n\n" + kComposeHelp);
    EXPECT_EQ(composeHelpText(), kComposeHelp);

    fakes_.clearCalls();
    // A program that is missing altogether gives a start error instead of an exit status, and the
    // engine's help follows it.
    fakes_.makeMissing("docker");
    auto engine = CheckDocker(false);
    ASSERT_FALSE(engine.has_value());
    EXPECT_EQ(engine.error().message(),
              "docker is not available: could not start docker: No such file or directory\n\n" + kDockerHelp);
}

// The address named for an engine that does not answer never shows DOCKER_HOST's secret.
TEST_F(CheckTest, TheEngineAddressIsDockerHostWithoutItsSecret) {
    common::setEnvironmentVariable("DOCKER_HOST", "tcp://admin:s3cret@engine.example.org:2376");
    fakes_.addRuleWritingErrors("docker", "version", 1, "error during connect: dial tcp: i/o timeout");
    const auto probed = ProbeDocker(false);
    ::unsetenv("DOCKER_HOST");
    ASSERT_FALSE(probed.has_value());
    EXPECT_EQ(probed.error().problem, DockerProblem::EngineUnreachable);
    EXPECT_EQ(probed.error().said, "error during connect: dial tcp: i/o timeout");
    EXPECT_EQ(
        probed.error().error.message(),
        "the Docker engine at tcp://admin@engine.example.org:2376 is not reachable: error during "
        "connect: dial tcp: i/o timeout\n\nStart Docker (sudo systemctl start docker) or check DOCKER_HOST");
    EXPECT_EQ(engineAddress(), "unix:///var/run/docker.sock");
}

TEST_F(CheckTest, ProbeOutputIsShownOnlyWhenVerbose) {
    // The rule matches both probes, which is why the verbose run shows the line twice.
    fakes_.addRule("docker", "*", 0, "Docker version 99");
    EXPECT_EQ(printedBy([] { (void)CheckDocker(false); }), "");
    EXPECT_EQ(printedBy([] { (void)CheckDocker(true); }), "Docker version 99\nDocker version 99\n");
}

// An answer of "yes" is waiting, so a needless question would lead to a download and be noticed.
TEST_F(CheckTest, NothingIsAskedWhenDockerIsThere) {
    std::istringstream answers("yes\n");
    EXPECT_EQ(printedBy([&] { EXPECT_TRUE(CheckDockerWithSetup(false, answers).has_value()); }), "");
    EXPECT_TRUE(fakes_.callsTo("curl").empty());
}

TEST_F(CheckTest, OnlyAFirstWordOfYesInstalls) {
    const std::pair<std::string, bool> cases[] = {
        {"yes\n", true},      {"YES\n", true},   {" yes please\n", true}, {"\tYes \n", true},
        {"yes", true},        {"y\n", false},    {"\n", false},           {"", false},
        {"no\nyes\n", false}, {"yess\n", false}, {"please yes\n", false},
    };
    fakes_.makeMissing("docker");
    for (const auto& [input, installs] : cases) {
        SCOPED_TRACE("[" + input + "]");
        fakes_.clearCalls();
        std::istringstream answers(input);
        DockerResult<> result;
        const std::string printed = printedBy([&] { result = CheckDockerWithSetup(false, answers); });
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(printed.starts_with(kOffer));
        if (installs) {
            // The build's script does not match the one served here, so the digest check stops it.
            EXPECT_EQ(argvsOf("curl").size(), 1u);
            EXPECT_EQ(argvsOf("curl")[0][1], build_settings::kDockerInstallScriptUrl);
            EXPECT_TRUE(fakes_.callsTo("sudo").empty());
        } else {
            EXPECT_EQ(printed, kOffer);
            EXPECT_TRUE(fakes_.callsTo("curl").empty());
            EXPECT_EQ(result.error().problem, DockerProblem::Missing);
            EXPECT_EQ(result.error().error.message(),
                      "docker is not available: could not start docker: No such file or directory\n\n" +
                          kDockerHelp);
        }
    }
}

TEST_F(CheckTest, InstallationRunsTheCheckedScriptFromAPrivateDirectory) {
    // The script and the download both produce output here, but only the script's line may appear
    // in the printed text.
    fakes_.addRule("sudo", "sh *", 0, "script output");
    fakes_.addRule("curl", "*", 0, "curl output");
    Result<void> result;
    const std::string printed =
        printedBy([&] { result = detail::installDockerOnLinux(false, kScriptUrl, kScriptSha256); });
    ASSERT_TRUE(result.has_value()) << result.error().message();

    const std::string scriptPath = scriptPathOfDownload();
    const std::filesystem::path privateDir = std::filesystem::path(scriptPath).parent_path();
    // The download gets a directory of its own, made directly inside the test's scratch directory.
    EXPECT_EQ(privateDir.parent_path(), scratch_.path());
    EXPECT_EQ(std::filesystem::path(scriptPath).filename(), "get-docker.sh");
    struct stat info {};
    ASSERT_EQ(::stat(privateDir.c_str(), &info), 0);
    // Mode 0700 keeps other users out, so none of them can swap the script between the digest
    // check and the run as root.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(test_support::readFile(scriptPath), kScript);

    EXPECT_EQ(argvsOf("curl"), (Argvs{{"-fsSL", kScriptUrl, "-o", scriptPath}}));
    // The order matters: the script installs Docker, and only then are the group changed and the
    // service started.
    EXPECT_EQ(
        argvsOf("sudo"),
        (Argvs{{"sh", scriptPath}, {"usermod", "-aG", "docker", "alice"}, {"systemctl", "start", "docker"}}));
    // The two probes run at the end, as the check of the finished installation.
    EXPECT_EQ(argvsOf("docker"), (Argvs{{"version"}, {"compose", "version"}}));
    // Verbose off: only the script's own output passes through.
    EXPECT_EQ(printed,
              "\n→ Downloading Docker installation script...\n"
              "✓ Downloaded installation script\n"
              "\n→ Installing Docker (this may take a few minutes)...\n"
              "script output\n"
              "✓ Docker installed\n"
              "\n→ Adding current user to docker group...\n"
              "✓ User added to docker group\n"
              "\n→ Starting Docker service...\n"
              "✓ Docker service started\n"
              "\n IMPORTANT: You may need to log out and back in for group membership to take effect.\n"
              "If Docker commands fail, try: newgrp docker\n"
              "\n→ Verifying Docker installation...\n"
              "✓ Docker is ready!\n");
}

// The window's road: the checked script goes to the installer helper through
// pkexec, which does the root steps; nothing runs through sudo.
TEST_F(CheckTest, AWindowInstallsThroughPkexecAndTheHelper) {
    fakes_.addProgram("pkexec");
    fakes_.addRule("pkexec", "*", 0, "the helper's output");
    const std::string helper = "/usr/libexec/velun-manager/velun-docker-installer";
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        fakes_.clearCalls();
        Result<void> result;
        const std::string printed = printedBy([&] {
            result = detail::installDockerAsAdministrator(verbose, helper, kScriptUrl, kScriptSha256);
        });
        ASSERT_TRUE(result.has_value()) << result.error().message();
        const std::string script = scriptPathOfDownload();
        const Argvs expected = verbose ? Argvs{{helper, "--verbose", script}} : Argvs{{helper, script}};
        EXPECT_EQ(argvsOf("pkexec"), expected);
        EXPECT_TRUE(fakes_.callsTo("sudo").empty());
        EXPECT_TRUE(
            printed.starts_with("\n→ Downloading Docker installation script...\n"
                                "✓ Downloaded installation script\n"))
            << printed;
        EXPECT_NE(printed.find("the helper's output\n\n IMPORTANT:"), std::string::npos) << printed;
        EXPECT_TRUE(printed.ends_with("✓ Docker is ready!\n"));
    }

    // Never an unverified download: with the wrong digest pkexec is not even asked.
    fakes_.clearCalls();
    Result<void> wrong;
    (void)printedBy([&] {
        wrong = detail::installDockerAsAdministrator(false, helper, kScriptUrl, std::string(64, '0'));
    });
    ASSERT_FALSE(wrong.has_value());
    EXPECT_NE(wrong.error().message().find("expected SHA-256"), std::string::npos);
    EXPECT_TRUE(fakes_.callsTo("pkexec").empty());

    // Authentication refused: pkexec's words under the failure.
    test_support::FakePrograms refusing({.programs = {"pkexec", "curl", "docker"}});
    refusing.setDownloadSource(scratch_ / "served-script");
    refusing.addRuleWritingErrors("pkexec", "*", 126,
                                  "Error executing command as another user: Not authorized");
    Result<void> refused;
    (void)printedBy(
        [&] { refused = detail::installDockerAsAdministrator(false, helper, kScriptUrl, kScriptSha256); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "failed to install Docker: pkexec: exit status 126");
    EXPECT_EQ(refused.error().childOutputInChain(),
              "Error executing command as another user: Not authorized");
}

TEST_F(CheckTest, ScriptWithTheWrongDigestIsNotRun) {
    // This digest has the right length but belongs to another content. The download itself
    // succeeds, so the comparison alone has to stop the run before `sudo`.
    auto result = detail::installDockerOnLinux(false, kScriptUrl, std::string(64, '0'));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message().find("expected SHA-256"), std::string::npos);
    EXPECT_TRUE(fakes_.callsTo("sudo").empty());

    // An upper-case expected digest is the same digest.
    fakes_.clearCalls();
    std::string upper = kScriptSha256;
    // `std::toupper` is defined only for values that fit `unsigned char`, hence the inner cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(detail::installDockerOnLinux(false, kScriptUrl, upper).has_value());
}

// The same call twice must give two paths, so that a file left over from one run is never the one
// used by the next.
TEST_F(CheckTest, EachDownloadGetsAFreshDirectory) {
    ASSERT_TRUE(detail::installDockerOnLinux(false, kScriptUrl, kScriptSha256).has_value());
    const std::string first = scriptPathOfDownload();
    fakes_.clearCalls();
    ASSERT_TRUE(detail::installDockerOnLinux(false, kScriptUrl, kScriptSha256).has_value());
    EXPECT_NE(scriptPathOfDownload(), first);
}

TEST_F(CheckTest, FatalStepsStopTheInstallation) {
    struct Case {
        std::string program, glob;
        std::string error;
        Argvs sudoCalls;
    };
    const Case cases[] = {
        {"curl", "*", "failed to download Docker installation script: curl: exit status 22", {}},
        {"sudo", "sh *", "failed to install Docker: sudo: exit status 22", {{"sh", "<script>"}}},
        {"docker",
         "version",
         "Docker was installed but verification failed. Try logging out and back in, then run this command "
         "again: the Docker engine at unix://" +
             (scratch_ / "dead.sock").string() +
             " is not reachable: docker: exit status 22\n\nStart Docker (sudo systemctl start docker) or "
             "check DOCKER_HOST",
         {{"sh", "<script>"}, {"usermod", "-aG", "docker", "alice"}, {"systemctl", "start", "docker"}}},
    };
    // No engine answers there, whatever this machine has.
    common::setEnvironmentVariable("DOCKER_HOST", "unix://" + (scratch_ / "dead.sock").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + c.glob);
        test_support::FakePrograms fakes({.recordEnv = {}});
        fakes.setDownloadSource(scratch_ / "served-script");
        fakes.addRule(c.program, c.glob, 22);
        Result<void> result;
        (void)printedBy([&] { result = detail::installDockerOnLinux(false, kScriptUrl, kScriptSha256); });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.error);
        Argvs sudoCalls;
        for (auto call : fakes.callsTo("sudo")) {
            if (call.args.size() == 2) call.args[1] = "<script>";
            sudoCalls.push_back(call.args);
        }
        EXPECT_EQ(sudoCalls, c.sudoCalls);
    }
    ::unsetenv("DOCKER_HOST");
}

// When plain `start` fails, `enable --now` is tried as the fourth `sudo` call. Its success counts
// as the step's success, with no trace of the first failure in the output.
TEST_F(CheckTest, ServiceStartFallsBackToEnableNow) {
    fakes_.addRule("sudo", "systemctl start docker", 1);
    std::string printed;
    printed = printedBy([&] { EXPECT_TRUE(detail::installDockerOnLinux(false, kScriptUrl, kScriptSha256)); });
    const auto sudo = argvsOf("sudo");
    ASSERT_EQ(sudo.size(), 4u);
    EXPECT_EQ(sudo[3], (std::vector<std::string>{"systemctl", "enable", "--now", "docker"}));
    EXPECT_NE(printed.find("\n→ Starting Docker service...\n✓ Docker service started\n"), std::string::npos);
    EXPECT_EQ(printed.find("Warning"), std::string::npos);
}

// Neither step ends the installation, and the closing verification still runs. Both ways of
// starting the service fail here, with 1 and then 7; the warning shows 7, the status of the last
// attempt.
TEST_F(CheckTest, FailedGroupAndServiceStepsOnlyWarn) {
    fakes_.addRule("sudo", "usermod *", 6);
    fakes_.addRule("sudo", "systemctl start docker", 1);
    fakes_.addRule("sudo", "systemctl enable --now docker", 7);
    std::string printed;
    printed = printedBy([&] { EXPECT_TRUE(detail::installDockerOnLinux(false, kScriptUrl, kScriptSha256)); });
    EXPECT_NE(printed.find("\n→ Adding current user to docker group...\n"
                           " Warning: Failed to add user to docker group: sudo: exit status 6\n"
                           "You may need to run: sudo usermod -aG docker $USER\n"
                           "\n→ Starting Docker service...\n"
                           " Warning: Failed to start Docker service: sudo: exit status 7\n"
                           "You may need to run: sudo systemctl start docker\n"
                           "\n IMPORTANT:"),
              std::string::npos);
    EXPECT_NE(printed.find("✓ Docker is ready!\n"), std::string::npos);
}

TEST_F(CheckTest, GroupChangeNamesLognameWhenUserIsUnset) {
    ::unsetenv("USER");
    ::setenv("LOGNAME", "bob", 1);
    (void)printedBy([&] { (void)detail::installDockerOnLinux(false, kScriptUrl, kScriptSha256); });
    // Call 0 runs the script and call 1 is the group change, which must now name "bob" and not the
    // fixture's "alice".
    EXPECT_EQ(argvsOf("sudo")[1], (std::vector<std::string>{"usermod", "-aG", "docker", "bob"}));
}

}  // namespace
}  // namespace internal::docker
