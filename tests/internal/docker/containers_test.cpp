// The status model: Docker's JSON listings (both Compose forms and docker ps)
// read into ContainerInfo, bad listings refused with one clear line, the
// events watcher's command and lines, and ListContainers on a fake engine.
#include "internal/docker/containers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "docker_fixture.hpp"

namespace internal::docker {
namespace {

using Containers = std::vector<ContainerInfo>;

// Recorded from Compose 2.20 (one JSON array; no Image, Status or Ports yet).
const std::string kComposeArray =
    R"J([{"ID":"8a2b","Name":"velun-db-1","Command":"postgres","Project":"velun","Service":"db","State":"exited",)J"
    R"J("Health":"","ExitCode":0,"Publishers":null},)J"
    R"J({"ID":"3f1c","Name":"velun-app-1","Command":"/bin/sh -c 'sleep infinity'","Project":"velun","Service":"app",)J"
    R"J("State":"running","Health":"healthy","ExitCode":0,"Publishers":[{"URL":"0.0.0.0","TargetPort":80,)J"
    R"J("PublishedPort":8080,"Protocol":"tcp"},{"URL":"","TargetPort":9000,"PublishedPort":0,"Protocol":"tcp"}]}])J"
    "\n";

// Recorded from Compose 2.24 (one object a line).
const std::string kComposeLines =
    R"J({"Command":"\"docker-entrypoint.s…\"","CreatedAt":"2024-01-10 10:00:00 +0000 UTC","ExitCode":0,)J"
    R"J("Health":"healthy","ID":"3f1c","Image":"velun/app:latest","Labels":"com.docker.compose.service=app",)J"
    R"J("LocalVolumes":"1","Mounts":"velun_minio_data","Name":"velun-app-1","Names":"velun-app-1",)J"
    R"J("Networks":"velun_default","Ports":"0.0.0.0:8080->80/tcp, 9000/tcp","Project":"velun","Publishers":)J"
    R"J([{"URL":"0.0.0.0","TargetPort":80,"PublishedPort":8080,"Protocol":"tcp"},{"URL":"","TargetPort":9000,)J"
    R"J("PublishedPort":0,"Protocol":"tcp"}],"RunningFor":"2 minutes ago","Service":"app","Size":"0B",)J"
    R"J("State":"running","Status":"Up 2 minutes (healthy)"})J"
    "\n"
    R"J({"Command":"\"postgres\"","ExitCode":137,"Health":"","ID":"8a2b","Image":"postgres:16","Name":"velun-db-1",)J"
    R"J("Ports":"","Publishers":[],"RunningFor":"3 hours ago","Service":"db","State":"exited",)J"
    R"J("Status":"Exited (137) 5 seconds ago","SomethingNew":{"x":1}})J"
    "\n";

// Recorded from docker ps 24 (one object a line; health only inside the status text).
const std::string kDockerPs =
    R"J({"Command":"\"sleep infinity\"","CreatedAt":"2024-01-10 10:00:00 +0000 UTC","ID":"3f1c",)J"
    R"J("Image":"velun/app:latest","Labels":"com.docker.compose.project=velun,com.docker.compose.service=app,)J"
    R"J(com.docker.compose.project.working_dir=/root/VELUN/ZiruRuvez","LocalVolumes":"0","Mounts":"",)J"
    R"J("Names":"velun-app-1","Networks":"velun_default","Ports":"0.0.0.0:8080->80/tcp, :::8080->80/tcp",)J"
    R"J("RunningFor":"2 minutes ago","Size":"0B","State":"running","Status":"Up 2 minutes (health: starting)"})J"
    "\n";

const ContainerInfo kApp{.service = "app",
                         .name = "velun-app-1",
                         .image = "velun/app:latest",
                         .state = "running",
                         .health = "healthy",
                         .ports = "0.0.0.0:8080->80/tcp",
                         .runningFor = "2 minutes ago",
                         .status = "Up 2 minutes (healthy)",
                         .id = "3f1c"};

TEST(ContainerListing, BothComposeFormsAndDockerPsGiveTheSameModelSortedByService) {
    auto array = parseComposePs(kComposeArray);
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(*array, (Containers{{.service = "app",
                                   .name = "velun-app-1",
                                   .image = "",
                                   .state = "running",
                                   .health = "healthy",
                                   .ports = "0.0.0.0:8080->80/tcp",
                                   .runningFor = "",
                                   .status = "running (healthy)",
                                   .id = "3f1c"},
                                  {.service = "db",
                                   .name = "velun-db-1",
                                   .state = "exited",
                                   .status = "exited",
                                   .id = "8a2b",
                                   .exitCode = 0}}));

    auto lines = parseComposePs(kComposeLines);
    ASSERT_TRUE(lines) << lines.error().message();
    EXPECT_EQ(*lines, (Containers{kApp,
                                  {.service = "db",
                                   .name = "velun-db-1",
                                   .image = "postgres:16",
                                   .state = "exited",
                                   .runningFor = "3 hours ago",
                                   .status = "Exited (137) 5 seconds ago",
                                   .id = "8a2b",
                                   .exitCode = 137}}));

    auto ps = parseDockerPs(kDockerPs);
    ASSERT_TRUE(ps) << ps.error().message();
    ContainerInfo starting = kApp;
    starting.health = "starting";
    starting.ports = "0.0.0.0:8080->80/tcp, :::8080->80/tcp";
    starting.status = "Up 2 minutes (health: starting)";
    EXPECT_EQ(*ps, Containers{starting});
}

// No containers is a success with an empty list and must stay distinct from an unreadable listing.
// White space around or inside the brackets makes no difference.
TEST(ContainerListing, NoContainersIsAnEmptyListInEveryForm) {
    for (const std::string output : {"", "\n", "[]\n", "  [ ]  "}) {
        auto parsed = parseComposePs(output);
        ASSERT_TRUE(parsed) << output;
        EXPECT_TRUE(parsed->empty());
    }
    auto ps = parseDockerPs("");
    ASSERT_TRUE(ps);
    EXPECT_TRUE(ps->empty());
}

// Each message names the command first and then the reason, with line numbers counted from 1.
// Output that opens with "[" is read as one list, so the unclosed array is "not a JSON list";
// "[1]" on a later line is judged as a line and refused because it is not an object. Name and
// state are required, and a field of the wrong type is an error, not an empty value.
TEST(ContainerListing, UnreadableListingsGiveOneLineThatSaysWhatIsWrong) {
    struct Case {
        std::string output;
        std::string error;
    } composeCases[] = {
        {"NAME    IMAGE   STATUS\nvelun-app-1  busybox  Up\n",
         "docker compose ps gave output that cannot be read: line 1 is not a JSON object: NAME    IMAGE   "
         "STATUS"},
        {"[{\"Name\":\"a\",\"State\":\"running\"}",
         "docker compose ps gave output that cannot be read: not a JSON list: "},
        {"[\"velun-app-1\"]",
         "docker compose ps gave output that cannot be read: an entry that is not a JSON object"},
        {R"J({"Name":"a","State":"running"})J"
         "\n[1]\n",
         "docker compose ps gave output that cannot be read: line 2 is not a JSON object: [1]"},
        {R"J({"Service":"app","State":"running"})J",
         "docker compose ps gave output that cannot be read: a container without a name"},
        {R"J({"Name":"a"})J",
         "docker compose ps gave output that cannot be read: the container a has no state"},
        {R"J({"Name":"a","State":7})J",
         "docker compose ps gave output that cannot be read: the field \"State\" is not a text"},
        {R"J({"Name":"a","State":"running","Publishers":"8080"})J",
         "docker compose ps gave output that cannot be read: the field \"Publishers\" is not a list"},
    };
    for (const auto& c : composeCases) {
        auto parsed = parseComposePs(c.output);
        ASSERT_FALSE(parsed) << c.output;
        // Only the start is compared, because the message may go on with details from the JSON
        // parser, as after "not a JSON list: ".
        EXPECT_TRUE(parsed.error().message().starts_with(c.error)) << parsed.error().message();
        // Part of the bad output is quoted in the message, so its line breaks must not come along.
        EXPECT_EQ(parsed.error().message().find('\n'), std::string::npos) << parsed.error().message();
    }
    auto ps = parseDockerPs("Cannot connect to the Docker daemon at unix:///var/run/docker.sock.\n");
    ASSERT_FALSE(ps);
    // The quoted line is cut after 60 characters, here in the middle of "docker.sock", and "..."
    // marks the cut. A long or binary answer thus cannot flood the message.
    EXPECT_EQ(ps.error().message(),
              "docker ps gave output that cannot be read: line 1 is not a JSON object: Cannot connect to the "
              "Docker "
              "daemon at unix:///var/run/docke...");
}

// The first seven arguments have a fixed order and are compared as a block; the event filters
// after them may stand in any order. Docker treats repeated filters of one key as alternatives and
// different keys as conditions that must all hold, so more events widen the stream while type and
// label narrow it.
TEST(ContainerEvents, TheWatcherAsksForThisInstallationsContainerEventsAsJson) {
    const auto arguments = containerEventsArguments("/srv/velun/ZiruRuvez");
    // Without this check, a shorter list would make begin() + 7 run past its end.
    ASSERT_GE(arguments.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 7),
              (std::vector<std::string>{
                  "events", "--format", "{{json .}}", "--filter", "type=container", "--filter",
                  "label=com.docker.compose.project.working_dir=/srv/velun/ZiruRuvez"}));
    for (const char* event : {"event=start", "event=stop", "event=die", "event=health_status"})
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), event), arguments.end()) << event;

    // Docker compares label values as exact text, so "/srv/velun/./ZiruRuvez/" has to be
    // normalised to the spelling expected in the label, or no event would match. The label moves
    // from index 6 to 7 here because argv also holds the program name.
    const auto local = buildContainerEventsCommand("/srv/velun/./ZiruRuvez/", "native");
    EXPECT_EQ(local.argv.front(), "docker");
    EXPECT_EQ(local.argv[7], "label=com.docker.compose.project.working_dir=/srv/velun/ZiruRuvez");
    // On the WSL route eight fixed words come first, and the whole docker command follows as a
    // single shell line at index 8. Each word in it is quoted, so the space in "/home/a b" does
    // not split the label filter.
    const auto wsl = buildContainerEventsCommand("/home/a b/ZiruRuvez", "wsl:Ubuntu");
    EXPECT_EQ(std::vector<std::string>(wsl.argv.begin(), wsl.argv.begin() + 8),
              (std::vector<std::string>{"wsl", "-d", "Ubuntu", "-u", "root", "--", "bash", "-c"}));
    EXPECT_TRUE(wsl.argv[8].starts_with("'docker' 'events' '--format' '{{json .}}' "));
    EXPECT_NE(wsl.argv[8].find("'label=com.docker.compose.project.working_dir=/home/a b/ZiruRuvez'"),
              std::string::npos);
}

// The action keeps its suffix, "health_status: healthy", so the new health can be read from it.
// The container name and the service come from the actor's attributes, not from the top level of
// the event.
TEST(ContainerEvents, EventLinesAreReadAndAnythingElseRefused) {
    auto health = parseContainerEvent(
        R"J({"status":"health_status: healthy","id":"3f1c","from":"busybox","Type":"container",)J"
        R"J("Action":"health_status: healthy","Actor":{"ID":"3f1c","Attributes":{"com.docker.compose.service":"app",)J"
        R"J("image":"busybox","name":"velun-app-1"}},"scope":"local","time":1704880800,"timeNano":1704880800000000000})J");
    ASSERT_TRUE(health) << health.error().message();
    EXPECT_EQ(
        *health,
        (ContainerEvent{
            .action = "health_status: healthy", .id = "3f1c", .name = "velun-app-1", .service = "app"}));

    // The four lines fail for different reasons: not JSON, an event of another type, no action,
    // and an action that is not a text. The shared start of the message tells the user which
    // command the line came from.
    for (const std::string line : {"not json", R"J({"Type":"network","Action":"connect"})J",
                                   R"J({"Type":"container"})J", R"J({"Type":"container","Action":5})J"}) {
        auto parsed = parseContainerEvent(line);
        ASSERT_FALSE(parsed) << line;
        EXPECT_TRUE(parsed.error().message().starts_with("docker events gave ")) << parsed.error().message();
    }
}

// Adds a docker script whose answer depends on its first argument and which can complain on
// standard error. It logs its calls to "docker-calls" in the scratch directory, so tests that
// install it read that file instead of the fixture's call list.
class ListContainersTest : public DockerTest {
protected:
    // A docker that fails `compose ps` as Compose 1 does (or, `composeSilent`,
    // prints nothing and exits 0 as 1.29 does), and writes `psError` on
    // standard error with exit status 1 for `ps`, or lists `kDockerPs`.
    void useComposeWithoutJson(const std::string& psError, bool composeSilent = false) {
        const auto docker = fakes_.binDir() / "docker";
        // If the entry is a link, opening it for writing would change the file it points to;
        // removing it first makes sure that a new file is created.
        std::filesystem::remove(docker);
        std::ofstream script(docker);
        // The order inside the script matters. The call is logged before any exit, compose is
        // answered next, and only other commands get as far as the listing. "$*" joins the
        // arguments with spaces, one call a line, which is the shape the tests search for.
        script << "#!/usr/bin/env bash\n"
                  "printf '%s\\n' \"$*\" >>\""
               << (scratch_ / "docker-calls").string()
               << "\"\n"
                  "if [ \"$1\" = compose ]; then echo 'No such option: --format' >&2; exit "
               << (composeSilent ? 0 : 1) << "; fi\n";
        // The text is placed between single quotes in the script, so it must not contain one
        // itself.
        if (!psError.empty()) script << "echo '" << psError << "' >&2; exit 1\n";
        // The quoted 'JSON' marker stops the shell from expanding backslashes or "$" in the
        // listing. The closing marker must start a line, which works because kDockerPs ends with a
        // newline.
        script << "cat <<'JSON'\n" << kDockerPs << "JSON\n";
        // Closing writes out the buffered text and releases the file; Linux refuses to execute a
        // file that is still open for writing.
        script.close();
        std::filesystem::permissions(docker, std::filesystem::perms::owner_all);
    }
};

// A readable answer from Compose ends the search: the single recorded docker call shows that
// docker ps was not asked as well.
TEST_F(ListContainersTest, ComposeJsonOnTheLocalRouteIsTheAnswer) {
    // Keeps only the first recorded line, the app container, so the result can be compared with
    // kApp directly.
    std::string oneLine = kComposeLines.substr(0, kComposeLines.find('\n'));
    fakes_.addRule("docker", "compose *", 0, oneLine);
    auto listed = ListContainers(installDir_, false);
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(*listed, Containers{kApp});
    const auto argvs = argvsOf("docker");
    ASSERT_EQ(argvs.size(), 1u);
    // Skips the seven leading words, "compose" and three options with a value each, to look at the
    // subcommand alone. "--all" is needed for stopped containers to be listed too.
    EXPECT_EQ(std::vector<std::string>(argvs[0].begin() + 7, argvs[0].end()),
              (std::vector<std::string>{"ps", "--all", "--format", "json"}));
}

// Compose fails with status 1 here, and the list still succeeds through docker ps. The health
// "starting" occurs only in kDockerPs, so it proves where the answer came from.
TEST_F(ListContainersTest, WithoutComposeJsonDockerPsListsByTheInstallationsLabel) {
    useComposeWithoutJson("");
    auto listed = ListContainers(installDir_, false);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().health, "starting");
    const auto calls = test_support::readFile(scratch_ / "docker-calls");
    // The label filter limits the engine-wide list to this installation; without it, containers of
    // other projects would be included.
    EXPECT_NE(calls.find("ps --all --filter label=com.docker.compose.project.working_dir=" + installDir_ +
                         " --format {{json .}}"),
              std::string::npos)
        << calls;
}

// Empty output with exit status 0 would parse as an empty list, and the user would be told that
// nothing runs. ListContainers must treat it as no answer and go on to docker ps, which does find
// the container.
TEST_F(ListContainersTest, ACompose1ThatSaysNothingIsNotTakenForNoContainers) {
    useComposeWithoutJson("", /*composeSilent=*/true);
    auto listed = ListContainers(installDir_, false);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "velun-app-1");
}

TEST_F(ListContainersTest, TheEnginesOwnListAsksOnlyDockerPs) {
    useComposeWithoutJson("");
    auto listed = ListEngineContainers(installDir_);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    const auto calls = test_support::readFile(scratch_ / "docker-calls");
    // The first test covers the first logged call and the search covers the ones after it, so
    // together they rule out a compose call anywhere in the log.
    EXPECT_TRUE(calls.starts_with("ps ") && calls.find("\ncompose ") == std::string::npos) << calls;
}

// The window's list and watcher of a Swarm installation ask the manager for the
// stack, whose name comes from Compose (or the fallback when it cannot say).
TEST_F(ListContainersTest, ASwarmInstallationIsListedAndWatchedByItsStack) {
    writeRecord(R"({"install_dir":")" + installDir_ + R"(","version":"latest","docker_context":"swarm"})");
    answerOneTaskStack(fakes_);

    auto listed = ListEngineContainers(installDir_);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().node, "node-1");
    EXPECT_EQ(listed->front().replicas, "1/1");
    for (const auto& argv : argvsOf("docker")) EXPECT_NE(argv.front(), "ps");

    const auto watcher = buildContainerEventsCommand(installDir_, "swarm");
    EXPECT_EQ(
        std::vector<std::string>(watcher.argv.begin(), watcher.argv.begin() + 8),
        (std::vector<std::string>{"docker", "events", "--format", "{{json .}}", "--filter", "type=container",
                                  "--filter", "label=com.docker.stack.namespace=velun"}));
    auto event = parseContainerEvent(
        R"J({"Type":"container","Action":"die","Actor":{"ID":"77aa","Attributes":{"name":"velun_platform.1.x9",)J"
        R"J("com.docker.stack.namespace":"velun","com.docker.swarm.service.name":"velun_platform"}}})J");
    ASSERT_TRUE(event) << event.error().message();
    EXPECT_EQ(event->service, "velun_platform");
}

// Compose and docker ps both fail here. The message carries the exit status and the error text of
// docker ps; the "No such option" complaint from Compose is left out, since it would hide the real
// cause.
TEST_F(ListContainersTest, AStoppedEngineSaysSoInOneLine) {
    useComposeWithoutJson(
        "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?");
    auto listed = ListContainers(installDir_, false);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(),
              "Docker engine not reachable: docker: exit status 1: Cannot connect to the Docker daemon at "
              "unix:///var/run/docker.sock. Is the docker daemon running?");
}

// An explicit "[]" is a real answer and gives an empty list after one call, unlike the silent
// Compose, which leads to a second question. Docker on this side must stay untouched.
TEST_F(ListContainersTest, TheWslRouteAsksComposeInsideTheDistribution) {
    setDockerContextVariable("wsl:Ubuntu");
    fakes_.addRule("wsl", "*", 0, "[]");
    auto listed = ListContainers(installDir_, false);
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_TRUE(listed->empty());
    const auto argvs = argvsOf("wsl");
    ASSERT_EQ(argvs.size(), 1u);
    // The arguments are "-d", the distribution, "-u", "root", "--", "bash", "-c" and the shell
    // line, which puts bash at 5 and the line at 7. Only its end is compared, because the file
    // options before it depend on the directory.
    EXPECT_EQ(argvs[0][5], "bash");
    EXPECT_TRUE(argvs[0][7].ends_with("'ps' '--all' '--format' 'json'")) << argvs[0][7];
    EXPECT_TRUE(fakes_.callsTo("docker").empty());
}

}  // namespace
}  // namespace internal::docker
