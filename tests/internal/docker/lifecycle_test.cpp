// Starting, stopping and removing the platform: the children each operation
// starts, on both routes, and the lines printed with and without verbose.
#include "internal/docker/lifecycle.hpp"

#include <gtest/gtest.h>

#include "docker_fixture.hpp"

namespace internal::docker {
namespace {

using LifecycleTest = DockerTest;

const std::string kProbe = "docker ps >/dev/null 2>&1";
const std::string kDaemonStart =
    "systemctl start docker 2>/dev/null || sudo systemctl start docker 2>/dev/null || service docker start";
const std::string kKeepaliveOn = "systemctl enable --now wsl-keepalive 2>/dev/null || true";
const std::string kKeepaliveOff = "systemctl disable --now wsl-keepalive 2>/dev/null || true";

std::vector<std::string> inDistro(const std::string& distro, std::vector<std::string> tail) {
    std::vector<std::string> argv = {"-d", distro, "-u", "root", "--"};
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
}

TEST_F(LifecycleTest, LocalStartAndStopRunComposeQuietly) {
    std::string printed = printedBy([&] {
        EXPECT_TRUE(StartContainers(installDir_, false).has_value());
        EXPECT_TRUE(StopContainers(installDir_, false).has_value());
    });
    EXPECT_EQ(printed, "");
    const auto argvs = argvsOf("docker");
    ASSERT_EQ(argvs.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(argvs[0].begin() + 7, argvs[0].end()),
              (std::vector<std::string>{"up", "-d", "--remove-orphans"}));
    EXPECT_EQ(std::vector<std::string>(argvs[1].begin() + 7, argvs[1].end()),
              (std::vector<std::string>{"down"}));
    EXPECT_TRUE(fakes_.callsTo("wsl").empty());
}

TEST_F(LifecycleTest, WslStartWithARunningDaemonPreparesTheDistributionThenStarts) {
    setDockerContextVariable("wsl:Ubuntu 22.04");
    fakes_.addRule("wsl", "*-- bash -c systemctl enable*", 0, "keepalive output");
    std::string printed = printedBy([&] { EXPECT_TRUE(StartContainers(installDir_, false).has_value()); });

    const auto argvs = argvsOf("wsl");
    ASSERT_EQ(argvs.size(), 4u);
    EXPECT_EQ(argvs[0], inDistro("Ubuntu22.04", {"docker", "ps", ">/dev/null", "2>&1"}));
    EXPECT_EQ(argvs[1], inDistro("Ubuntu22.04", {"bash", "-c", kKeepaliveOn}));
    // The shell-operator line goes to bash directly, and the D-Bus launch names no distribution.
    EXPECT_EQ(argvs[2], (std::vector<std::string>{"--exec", "dbus-launch", "true"}));
    EXPECT_EQ(argvs[3][5], "bash");
    EXPECT_TRUE(argvs[3][7].starts_with("docker 'compose' "));
    EXPECT_TRUE(argvs[3][7].ends_with(" 'up' '-d' '--remove-orphans'"));
    EXPECT_EQ(printed,
              "→ Enabling WSL keepalive service...\n"
              "keepalive output\n"
              "✓ WSL keepalive service enabled\n"
              "→ Launching dbus in WSL for improved persistence...\n");
}

TEST_F(LifecycleTest, WslStartStartsAStoppedDaemonAndShowsItsOutputEvenWhenQuiet) {
    setDockerContextVariable("wsl:Ubuntu");
    fakes_.addRule("wsl", "*docker ps >/dev/null*", 1);
    fakes_.addRule("wsl", "*-- bash -c systemctl start*", 0, "daemon starting");
    std::string printed = printedBy([&] { EXPECT_TRUE(StartContainers(installDir_, false).has_value()); });

    const auto argvs = argvsOf("wsl");
    ASSERT_EQ(argvs.size(), 7u);
    EXPECT_EQ(argvs[1], inDistro("Ubuntu", {"bash", "-c", kProbe}));
    EXPECT_EQ(argvs[2], inDistro("Ubuntu", {"sh", "-c", kProbe}));
    EXPECT_EQ(argvs[3], inDistro("Ubuntu", {"bash", "-c", kDaemonStart}));
    EXPECT_EQ(argvs[4], inDistro("Ubuntu", {"bash", "-c", kKeepaliveOn}));
    EXPECT_EQ(printed,
              "→ Docker daemon not running, starting it...\n"
              "daemon starting\n"
              "✓ Docker daemon started\n"
              "→ Enabling WSL keepalive service...\n"
              "✓ WSL keepalive service enabled\n"
              "→ Launching dbus in WSL for improved persistence...\n");
}

TEST_F(LifecycleTest, WslStartWithoutWslWarnsAndReturnsTheComposeError) {
    setDockerContextVariable("wsl:Ubuntu");
    fakes_.makeMissing("wsl");
    const std::string missing = "could not start wsl: No such file or directory";
    Result<void> result;
    std::string quiet = printedBy([&] { result = StartContainers(installDir_, false); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), missing);
    EXPECT_EQ(quiet,
              "→ Docker daemon not running, starting it...\n"
              " Warning: Failed to start Docker daemon: " +
                  missing +
                  "\n"
                  "Try manually: wsl -d Ubuntu -- sudo systemctl start docker\n"
                  "→ Enabling WSL keepalive service...\n"
                  " Warning: Failed to enable keepalive service: " +
                  missing +
                  "\n"
                  "→ Launching dbus in WSL for improved persistence...\n");

    std::string verbose = printedBy([&] { (void)StartContainers(installDir_, true); });
    EXPECT_TRUE(verbose.starts_with("→ Checking Docker daemon in WSL (Ubuntu)...\n"));
    EXPECT_NE(verbose.find("Warning: Failed to launch dbus: " + missing + "\n"), std::string::npos);
}

TEST_F(LifecycleTest, WslStopTurnsTheKeepaliveOffEvenWhenDownFails) {
    setDockerContextVariable("wsl:Ubuntu");
    fakes_.addRule("wsl", "*-- bash -c *docker 'compose'*", 4);
    Result<void> result;
    std::string printed = printedBy([&] { result = StopContainers(installDir_, false); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "wsl: exit status 4");

    const auto argvs = argvsOf("wsl");
    ASSERT_EQ(argvs.size(), 3u);
    EXPECT_EQ(argvs[2], inDistro("Ubuntu", {"bash", "-c", kKeepaliveOff}));
    EXPECT_EQ(printed, "→ Disabling WSL keepalive service...\n✓ WSL keepalive service disabled\n");

    fakes_.clearCalls();
    fakes_.addRule("wsl", "*keepalive*", 1);
    printed = printedBy([&] { result = StopContainers(installDir_, false); });
    EXPECT_EQ(result.error().message(), "wsl: exit status 4");
    EXPECT_EQ(printed,
              "→ Disabling WSL keepalive service...\n"
              " Warning: Failed to disable keepalive service: wsl: exit status 1\n");
}

TEST_F(LifecycleTest, RemoveContainersRunsBothCommandsLocallyAndReturnsTheSecondOutcome) {
    setDockerContextVariable("wsl:Ubuntu");  // removal ignores the context
    fakes_.addRule("docker", "compose down --remove-orphans", 1);
    fakes_.addRule("docker", "compose down --volumes *", 5);
    Result<void> result;
    std::string printed = printedBy([&] { result = RemoveContainers(installDir_, true); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "docker: exit status 5");
    EXPECT_EQ(printed, "Stopping containers...\nRemoving containers...\n");

    const Argvs expected = {{"compose", "down", "--remove-orphans"},
                            {"compose", "down", "--volumes", "--remove-orphans", "--rmi", "local"}};
    EXPECT_EQ(argvsOf("docker"), expected);
    for (const auto& call : fakes_.callsTo("docker")) {
        EXPECT_EQ(call.cwd, installDir_);
        EXPECT_EQ(call.env.count("COMPOSE_ANSI"), 0u);
    }
    EXPECT_TRUE(fakes_.callsTo("wsl").empty());
    EXPECT_EQ(printedBy([&] { (void)RemoveContainers(installDir_, false); }), "");
}

TEST_F(LifecycleTest, RemoveVolumesTriesAllThreeAndNeverFails) {
    fakes_.addRule("docker", "volume rm *", 1);
    std::string quiet = printedBy([&] { EXPECT_TRUE(RemoveVelunVolumes(false).has_value()); });
    EXPECT_EQ(quiet, "");
    const Argvs expected = {{"volume", "rm", "velun_clamav_db"},
                            {"volume", "rm", "velun_minio_data"},
                            {"volume", "rm", "velun_postgres_data"}};
    EXPECT_EQ(argvsOf("docker"), expected);

    fakes_.clearCalls();
    std::string verbose = printedBy([&] { EXPECT_TRUE(RemoveVelunVolumes(true).has_value()); });
    EXPECT_EQ(verbose,
              "Removing volume: velun_clamav_db\n"
              "Warning: Failed to remove volume velun_clamav_db: docker: exit status 1\n"
              "Removing volume: velun_minio_data\n"
              "Warning: Failed to remove volume velun_minio_data: docker: exit status 1\n"
              "Removing volume: velun_postgres_data\n"
              "Warning: Failed to remove volume velun_postgres_data: docker: exit status 1\n");

    fakes_.makeMissing("docker");
    EXPECT_TRUE(RemoveVelunVolumes(false).has_value());
}

}  // namespace
}  // namespace internal::docker
