// The Swarm route against a fake docker: the refusals before anything is
// deployed, the warnings for what Swarm ignores, and a failed rolling update.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "internal/docker/environment.hpp"
#include "support/github_server.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;

// Compared word for word in two places, after "Swarm check failed: " in the log and as the whole
// dialog text, so a change of wording has to reach both.
const char* const kNotManager =
    "This Docker engine is not a Swarm manager. Run 'docker swarm init' on it, or point DOCKER_HOST at a "
    "manager.";
// The healthy answer to `docker info`. The refusal test sends the same two fields as "inactive"
// and false, so these are what separate a usable engine from a refused one.
const char* const kManagerInfo = R"({"Swarm":{"LocalNodeState":"active","ControlAvailable":true}})";
// One line of `docker stack services` output. Its Name and Replicas come back in the log as
// "velun_platform: 1/1 running", which the start test looks for.
const char* const kOneService =
    R"({"Image":"velun/platform:2","Mode":"replicated","Name":"velun_platform","Ports":"","Replicas":"1/1"})";

// Common ground for the Swarm tests. A test scripts the fake docker's replies by argument pattern,
// runs a handler of the manager, waits for its tasks, then checks the log, the dialogs and the
// recorded docker calls. Rules have to be in place before the handler runs.
class SwarmWorkflowTest : public WorkflowTest {
protected:
    SwarmWorkflowTest() { asSuperuser(true); }
    // Runs even when an assertion ends the test early, so the "wsl:Ubuntu" context set by one test
    // cannot make the following ones fail.
    ~SwarmWorkflowTest() override { internal::docker::unsetDockerContextVariable(); }

    // A manager whose stack deploys and runs; `resolved` is what Compose resolves the files to.
    void aWorkingManager(const std::string& resolved) {
        fakes.addRule("docker", "info --format*", 0, kManagerInfo);
        fakes.addRule("docker", "compose *config --format json", 0, resolved);
        fakes.addRule("docker", "stack services *", 0, kOneService);
    }

    // `docker service inspect` answers `first` once and `then` ever after; every
    // other call goes to the fake as usual.
    void answerInspectOnceThen(const std::string& first, const std::string& then) {
        // Takes over the docker path for one test: the usual fake is linked under another folder,
        // and a small script in its place answers the inspect calls and hands the rest on.
        const auto docker = fakes.binDir() / "docker";
        // The fake takes its name from its path, so the usual one moves to a folder of its own.
        const auto fake = fakes.scratchDir() / "usual" / "docker";
        // A marker file that carries state between runs of the script, since each docker call is a
        // new process. It is absent until the first inspect.
        const auto seen = fakes.scratchDir() / "inspected";
        std::filesystem::create_directories(fake.parent_path());
        // The new link is made to the old link's target, not to the docker path itself. That path
        // becomes the script below, and a link to it would make the script exec itself without
        // end.
        std::filesystem::create_symlink(std::filesystem::read_symlink(docker), fake);
        // The link has to go before the script is written: an ordinary open for writing follows a
        // symlink and would overwrite the fake's own program.
        std::filesystem::remove(docker);
        // The first `service inspect` creates the marker and prints `first`; later ones find it
        // and print `then`. Both texts are placed between single quotes in the script, so they
        // must not contain one. These calls end in the script and do not reach the fake, while
        // `exec` with "$@" passes other calls on with their arguments intact.
        test_support::writeFile(docker,
                                "#!/usr/bin/env bash\n"
                                "if [ \"$1 $2\" = 'service inspect' ]; then\n"
                                "  if [ -e '" +
                                    seen.string() + "' ]; then echo '" + then +
                                    "'; else\n"
                                    "    : >'" +
                                    seen.string() + "'; echo '" + first +
                                    "'; fi\n"
                                    "  exit 0\n"
                                    "fi\n"
                                    "exec '" +
                                    fake.string() + "' \"$@\"\n");
        // The script is started as a program, so it needs the execute bit, which a newly written
        // file does not normally have.
        std::filesystem::permissions(docker, std::filesystem::perms::owner_all);
    }

    // Matches a whole line, prefix included, not a part of one. It searches the history because
    // the visible log can be shorter: a full update leaves only its closing status lines there.
    bool logged(const std::string& line) const {
        const auto history = ui.history();
        return std::find(history.begin(), history.end(), line) != history.end();
    }

    // Finds calls by their first two arguments and returns them whole, in recorded order. For
    // example {"stack", "rm", "velun"} gives the head "stack rm" and is found under that text; a
    // call with a single argument gives just that word, with no trailing space.
    std::vector<std::vector<std::string>> dockerCalls(const std::string& firstTwo) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& call : fakes.callsTo("docker")) {
            std::string head;
            for (std::size_t i = 0; i < call.args.size() && i < 2; ++i) head += (i ? " " : "") + call.args[i];
            if (head == firstTwo) found.push_back(call.args);
        }
        return found;
    }
};

// The check comes ahead of the work: no busy dialog was shown, no record was written and Install
// is still the one button offered.
TEST_F(SwarmWorkflowTest, AnInstallOnAnEngineThatIsNoManagerIsRefusedBeforeAnyDownload) {
    fakes.addRule("docker", "info --format*", 0,
                  R"({"Swarm":{"LocalNodeState":"inactive","ControlAvailable":false}})");
    manager.setSwarm(true);
    manager.handleInstall();
    ui.waitForTasks();

    EXPECT_EQ(ui.logLines().back(), error(std::string("Swarm check failed: ") + kNotManager));
    EXPECT_EQ(ui.dialogs(), (std::vector<Dialog>{{Kind::error, "Swarm Not Available", kNotManager}}));
    EXPECT_FALSE(ui.busyShown());
    EXPECT_FALSE(std::filesystem::exists(root / "VELUN" / ".velun-config.json"));
    EXPECT_EQ(ui.buttons(), kOnlyInstall);
}

TEST_F(SwarmWorkflowTest, SwarmThroughWslIsRefused) {
    internal::docker::setDockerContextVariable("wsl:Ubuntu");
    // The engine itself would pass as a manager, so the refusal can come only from the context
    // variable.
    fakes.addRule("docker", "info --format*", 0, kManagerInfo);
    manager.setSwarm(true);
    manager.handleInstall();
    ui.waitForTasks();

    const std::string message =
        "A Swarm stack cannot be deployed through WSL: VELUN_DOCKER_CONTEXT is wsl:Ubuntu. Unset it and "
        "point "
        "DOCKER_HOST at a Swarm manager, or run on this machine (Compose).";
    EXPECT_EQ(ui.logLines().back(), error("Swarm check failed: " + message));
    EXPECT_EQ(ui.dialogs(), (std::vector<Dialog>{{Kind::error, "Swarm Not Available", message}}));
    // The context is judged before the engine is asked, so not even the `docker info` call is
    // made.
    EXPECT_TRUE(dockerCalls("info --format").empty());
}

TEST_F(SwarmWorkflowTest, AStartNamesTheKeysSwarmIgnoresAndDeploysTheResolvedFile) {
    installed("latest", "swarm");
    // Service platform carries three things Swarm does not act on: a build, a container name and a
    // health condition on db. Each must give its own warning, naming the service, and none may
    // stop the deploy.
    aWorkingManager(
        R"({"name":"velun","services":{"platform":{"image":"velun/platform:2","container_name":"velun-platform",)"
        R"("build":{"context":"."},"depends_on":{"db":{"condition":"service_healthy"}}},"db":{"image":"postgres"}}})");
    manager.handleStart();
    ui.waitForTasks();

    EXPECT_TRUE(
        logged(warning("Swarm ignores 'build' of service platform: Swarm runs images only; build and push "
                       "the image to a registry every node can reach")));
    EXPECT_TRUE(logged(
        warning("Swarm ignores 'container_name' of service platform: Swarm names the containers itself")));
    EXPECT_TRUE(
        logged(warning("Swarm cannot honour 'depends_on' condition service_healthy of service platform on "
                       "db: Swarm starts services in no order")));
    EXPECT_TRUE(logged(info("velun_platform: 1/1 running")));
    EXPECT_TRUE(logged(success("Containers started successfully")));
    // The "-" makes docker read the stack file from standard input, which is how the resolved text
    // gets there without a file of its own. With --prune, services no longer in that text are
    // removed from the stack.
    EXPECT_EQ(dockerCalls("stack deploy"),
              (std::vector<std::vector<std::string>>{
                  {"stack", "deploy", "--compose-file", "-", "--prune", "velun"}}));
    // Compose itself never starts containers for a stack.
    EXPECT_TRUE(dockerCalls("compose --env-file").size() >= 1);
    // Looks for "up" as an argument of its own in each recorded call. Compose may still be run to
    // resolve the files, as the check above requires.
    for (const auto& call : fakes.callsTo("docker"))
        EXPECT_EQ(std::find(call.args.begin(), call.args.end(), "up"), call.args.end());
}

TEST_F(SwarmWorkflowTest, AFailedRollingUpdateIsAnErrorNeverASuccess) {
    test_support::FakeGitHub github;
    // Held in a named local so that it lasts until the test ends. Being declared after the server,
    // it is also destroyed before it.
    const auto githubEnvironment = github.pointEnvironmentHere();
    installed("1.4", "swarm");
    aWorkingManager(R"({"name":"velun","services":{"platform":{"image":"velun/platform:3"}}})");
    // Before the deploy no update ran; afterwards Swarm paused it.
    answerInspectOnceThen(
        R"({"name":"velun_platform","update":null})",
        R"({"name":"velun_platform","update":{"State":"paused","StartedAt":"2026-12-16T05:06:48Z",)"
        R"("Message":"update paused due to failure or early termination of task hwof"}})");
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();

    EXPECT_TRUE(logged(info("Keeping stack running: its services roll over to the new version")));
    EXPECT_TRUE(dockerCalls("stack rm").empty()) << "a rolling update never takes the stack down";
    // The text is put together from the second inspect reply: the service name, then State
    // "paused", then Message in brackets. The deploy command itself succeeded, so this reply is
    // the only sign of failure.
    EXPECT_EQ(ui.logLines().back(),
              error("Failed to start containers: the rolling update of velun_platform failed: paused (update "
                    "paused due to failure or early termination of task hwof)"));
    EXPECT_EQ(ui.dialogs().back(),
              (Dialog{Kind::error, "Update Failed", "Could not start containers after update"}));
    // Goes through all the dialogs, as a success shown before the final error would escape a check
    // of the last one.
    for (const auto& dialog : ui.dialogs()) EXPECT_NE(dialog.title, "Update Complete");
}

TEST_F(SwarmWorkflowTest, AStopRemovesTheStackAndWaitsForItToGo) {
    installed("latest", "swarm");
    aWorkingManager(R"({"name":"velun","services":{"platform":{"image":"velun/platform:2"}}})");
    manager.handleStop();
    ui.waitForTasks();

    EXPECT_EQ(dockerCalls("stack rm"), (std::vector<std::vector<std::string>>{{"stack", "rm", "velun"}}));
    // The wait finds services by the stack's namespace label, so those of other stacks do not hold
    // it up. Only the first query is compared, which leaves the number of polls open.
    EXPECT_EQ(dockerCalls("service ls").front(),
              (std::vector<std::string>{"service", "ls", "--quiet", "--filter",
                                        "label=com.docker.stack.namespace=velun"}));
    EXPECT_EQ(ui.logLines().back(), success("Containers stopped successfully"));
    EXPECT_EQ(ui.statusText(), "Containers are stopped");
}

// Swarm's rollback swaps a service's definition with its previous one, so a
// rollback run again after being killed part-way must not send back what it
// already did; a service with no earlier definition cannot go back at all.
TEST_F(SwarmWorkflowTest, ARollbackSendsBackOnlyTheServicesNotYetRolledBack) {
    installed("latest", "swarm");
    std::filesystem::create_directories(installDir() + ".backup");
    test_support::writeFile(std::filesystem::path(installDir() + ".backup") / "compose.yaml",
                            "services: {}\n");
    test_support::writeFile(fakes.scratchDir() / "names", "velun_updated\nvelun_done\nvelun_new\n");
    // Has to be in place before aWorkingManager() adds its broader `stack services *`, which
    // matches this call as well. The reply points to the file of names because it has three lines.
    fakes.addRule("docker", "stack services --format {{.Name}} velun", 0,
                  "<" + (fakes.scratchDir() / "names").string());
    // Each reply is the update state, a bar, and a mark for an earlier definition.
    // "completed|previous" can go back; "rollback_started|previous" already did, so it is skipped;
    // a bare "|" has neither and gets the warning.
    fakes.addRule("docker", "service inspect --format * velun_updated", 0, "completed|previous");
    fakes.addRule("docker", "service inspect --format * velun_done", 0, "rollback_started|previous");
    fakes.addRule("docker", "service inspect --format * velun_new", 0, "|");
    aWorkingManager(R"({"name":"velun","services":{"platform":{"image":"velun/platform:2"}}})");
    ui.answerNext(true);
    manager.handleRollback();
    ui.waitForTasks();

    // Comparing the full list also shows that velun_done and velun_new got no rollback call.
    EXPECT_EQ(dockerCalls("service rollback"),
              (std::vector<std::vector<std::string>>{{"service", "rollback", "--detach", "velun_updated"}}));
    EXPECT_TRUE(logged(info("Already rolled back: velun_done"))) << ui.log();
    EXPECT_TRUE(logged(warning("Not rolled back: velun_new has no earlier definition"))) << ui.log();
    EXPECT_TRUE(logged(success("Stack services rolled back"))) << ui.log();
}

}  // namespace
}  // namespace workflow_tests
