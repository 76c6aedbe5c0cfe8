// `velun --verbose install` with its output going to a pipe: the workflow's log
// lines, the core's progress lines and Docker's own output come out in the
// order the steps ran. Runs only with a private /etc/hosts (with-private-hosts.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/velun_command.hpp"
#include "internal/docker/environment.hpp"
#include "support/fake_programs.hpp"
#include "support/github_server.hpp"
#include "support/private_etc.hpp"
#include "support/temp_dir.hpp"
#include "workflows/log_markers.hpp"

namespace {

// Runs a whole install against a fake docker and a fake GitHub, collects its output in one string
// and checks the order of the lines. The expected neighbours come from different writers: the
// workflow's marked log lines, plain progress lines and docker's own output. If one of them were
// held back and written late, its line would no longer stand directly beside its partner.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// These put the workflow's marker before a text, which tells its log lines from the unmarked ones
// of the other writers.
std::string info(const std::string& m) { return std::string(workflows::kInfoMarker) + m; }
std::string success(const std::string& m) { return std::string(workflows::kSuccessMarker) + m; }

TEST(InstallOrder, AVerboseInstallToAPipePrintsEveryLineWhereItsStepRan) {
    if (auto problem = test_support::privateEtcProblem()) GTEST_SKIP() << *problem;
    test_support::TempDir root;
    test_support::FakePrograms fakes;
    // Gives the docker call a line of its own, so that the place of a child program's output can
    // be checked as well.
    fakes.addRule("docker", "compose * up -d --remove-orphans", 0, "Container velun-platform-1  Started");
    test_support::FakeGitHub github;
    const auto githubEnvironment = github.pointEnvironmentHere();
    internal::docker::unsetDockerContextVariable();

    // Not created beforehand: the install has to make it, and the installation directory in it.
    const std::string workDir = (root / "VELUN").string();
    const std::string installDir = workDir + "/ZiruRuvez";
    std::istringstream in;
    std::ostringstream out, err;
    const int status = cli::runVelun({"--verbose", "--yes", "install", "--work-dir", workDir, "--base-url",
                                      "velun.test", "--ip", "10.1.2.3"},
                                     {in, out, err, false, false});
    ASSERT_EQ(status, cli::kSucceeded) << out.str() << err.str();

    // Each line of the left column is followed directly by the one on its right.
    const std::pair<std::string, std::string> neighbours[] = {
        {info("Checking Docker availability..."), success("Docker is available (context: native)")},
        {info("Downloading VELUN docker-compose files..."), "Downloading files to: " + installDir},
        {"Successfully downloaded 3 files", success("Downloaded to: " + installDir)},
        {info("Setting up environment files..."), "✓ Environment files are ready:"},
        {"  - velun.env: " + installDir + "/velun.env", success("Environment files configured")},
        {info("Starting VELUN containers..."), "→ Docker context: native"},
        {"→ Args: [up -d --remove-orphans]", "Container velun-platform-1  Started"},
        {"Container velun-platform-1  Started", success("Containers started successfully")},
        {info("Updating hosts file..."), "Updating hosts file: /etc/hosts"},
        {"Hosts file updated successfully", success("Hosts file updated")},
    };
    const auto lines = linesOf(out.str());
    // Index of the last pair's first line. A pair found at 12 lets the next one start at 12 or
    // later, but not at 11.
    std::size_t previous = 0;
    for (const auto& [first, next] : neighbours) {
        // The first match counts, so the left text of a pair should not also appear earlier in the
        // output.
        const auto at = std::find(lines.begin(), lines.end(), first);
        ASSERT_NE(at, lines.end()) << "missing: " << first << "\n" << out.str();
        // The line after the match is read next, so the match must not be the last line.
        ASSERT_NE(at + 1, lines.end()) << first;
        EXPECT_EQ(*(at + 1), next) << "after: " << first << "\n" << out.str();
        // And the pairs themselves in the order of the steps.
        EXPECT_GE(static_cast<std::size_t>(at - lines.begin()), previous) << first;
        previous = static_cast<std::size_t>(at - lines.begin());
    }
}

}  // namespace
