// The Compose invocation: context resolution, the local and WSL routes, the
// command lines written for a shell, and runWSLCommand's three forms.
#include "internal/docker/compose.hpp"

#include <gtest/gtest.h>

#include "docker_fixture.hpp"
#include "internal/common/paths.hpp"
#include "internal/docker/environment.hpp"
#include "internal/docker/shell_quote.hpp"
#include "internal/docker/wsl.hpp"

namespace internal::docker {
namespace {

// Shared by the tests that check where the caller's arguments land: after the generated file
// options, in this order and unchanged.
const std::vector<std::string> kUp = {"up", "-d", "--remove-orphans"};

// Characters outside the allowed set are dropped, not replaced or rejected, so "a;rm -rf /$(x)`y`"
// shrinks to "arm-rfxy". "Übuntu" loses its first letter, so only ASCII letters count. An empty
// name stays empty; no default distribution is filled in.
TEST(SanitizeDistroToken, KeepsOnlyLettersDigitsDotUnderscoreAndDash) {
    const std::pair<std::string, std::string> cases[] = {
        {"Ubuntu", "Ubuntu"},
        {"Ubuntu 22.04!", "Ubuntu22.04"},
        {"Debian_12-slim.x", "Debian_12-slim.x"},
        {"a;rm -rf /$(x)`y`", "arm-rfxy"},
        {"Übuntu", "buntu"},
        {"", ""},
    };
    for (const auto& [raw, cleaned] : cases) EXPECT_EQ(sanitizeDistroToken(raw), cleaned) << raw;
}

// A POSIX shell interprets nothing between single quotes, so only the quote itself needs work:
// close the string, add a backslash-escaped quote, reopen. Two quotes therefore grow to ten
// characters: one opening, four for each quote, one closing. The empty string must still give a
// pair of quotes, or the argument would vanish from the command line.
TEST(ShellQuote, EnclosesInSingleQuotesAndEscapesInnerOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/a b/it's", "'/home/a b/it'\\''s'"},
        {"", "''"},
        {"$(reboot) `x` \"y\" \\", "'$(reboot) `x` \"y\" \\'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& [raw, quoted] : cases) EXPECT_EQ(shellQuote(raw), quoted) << raw;
}

// None of these directories is created, so the results rest on the text of the path. In
// "/w//./x/../ZiruRuvez/" the doubled slash, the "." and the "x/.." pair all cancel out before the
// file name is added.
TEST(Paths, JoinAndParentAreNormalised) {
    EXPECT_EQ(common::joinPath("/w/ZiruRuvez", ".env"), "/w/ZiruRuvez/.env");
    EXPECT_EQ(common::joinPath("/w//./x/../ZiruRuvez/", "compose.yaml"), "/w/ZiruRuvez/compose.yaml");
    // An empty directory adds no separator; "/.env" here would turn a relative path into one at
    // the root.
    EXPECT_EQ(common::joinPath("", ".env"), ".env");
    EXPECT_EQ(common::joinPath("/", ".env"), "/.env");
    EXPECT_EQ(common::parentDirectory("/w/ZiruRuvez"), "/w");
    EXPECT_EQ(common::parentDirectory("/w/./ZiruRuvez"), "/w");
    EXPECT_EQ(common::parentDirectory("ZiruRuvez"), ".");
    // Root is the parent of its direct children and also of itself, while a bare name gives ".";
    // callers get a usable directory in each case instead of an empty string.
    EXPECT_EQ(common::parentDirectory("/ZiruRuvez"), "/");
    EXPECT_EQ(common::parentDirectory("w//ZiruRuvez"), "w");
    // A trailing separator or "." does not make the installation directory its own parent.
    EXPECT_EQ(common::parentDirectory("/w/ZiruRuvez/"), "/w");
    EXPECT_EQ(common::parentDirectory("/w/ZiruRuvez/."), "/w");
    EXPECT_EQ(common::parentDirectory("ZiruRuvez/"), ".");
    EXPECT_EQ(common::parentDirectory("/"), "/");
    EXPECT_EQ(common::parentDirectory(""), ".");
}

using ComposeTest = DockerTest;

// Only the request is inspected; nothing is started. COMPOSE_ANSI is set to a conflicting value
// first, to prove that the inherited entry is replaced and not just joined by a second one.
TEST_F(ComposeTest, BuildsTheLocalCommandWithPathsWorkingDirectoryAndPlainOutputEnvironment) {
    ::setenv("COMPOSE_ANSI", "always", 1);
    // The trailing slash is deliberate: the file arguments lose it through normalisation, while
    // the working directory keeps the caller's spelling. The variable is cleared before the first
    // ASSERT, because a failing ASSERT returns at once and would leave it set for later tests.
    process::ProcessSpec request = buildDockerComposeCommand(installDir_ + "/", {"down"});
    ::unsetenv("COMPOSE_ANSI");

    EXPECT_EQ(request.argv,
              (std::vector<std::string>{"docker", "compose", "--env-file", installDir_ + "/.env",
                                        "--env-file", installDir_ + "/velun.env", "--file",
                                        installDir_ + "/compose.yaml", "down"}));
    EXPECT_EQ(request.workingDirectory, installDir_ + "/");
    EXPECT_EQ(request.output, process::Output::Discarded);
    ASSERT_TRUE(request.environment.has_value());
    const auto& environment = *request.environment;
    // Guards the index below: with fewer than two entries the unsigned size() - 2 would wrap
    // around to a huge number.
    ASSERT_GE(environment.size(), 2u);
    EXPECT_EQ(environment[environment.size() - 2], "COMPOSE_ANSI=never");
    EXPECT_EQ(environment.back(), "COMPOSE_PROGRESS=plain");
    // Two entries with one name would leave the value to whichever the child happens to read, so
    // the count must be exactly one.
    EXPECT_EQ(std::count_if(environment.begin(), environment.end(),
                            [](const std::string& entry) { return entry.starts_with("COMPOSE_ANSI="); }),
              1);
}

// Checks the same command from the receiving end: the arguments, directory and environment that
// the fake docker recorded. The recorded arguments leave out the program name, so the list starts
// with "compose".
TEST_F(ComposeTest, LocalRouteRunsDockerInTheInstallationDirectory) {
    ::setenv("COMPOSE_PROGRESS", "tty", 1);
    auto result = runDockerCompose(installDir_, kUp, false);
    ::unsetenv("COMPOSE_PROGRESS");
    ASSERT_TRUE(result.has_value());

    auto calls = fakes_.callsTo("docker");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"compose", "--env-file", installDir_ + "/.env", "--env-file",
                                        installDir_ + "/velun.env", "--file", installDir_ + "/compose.yaml",
                                        "up", "-d", "--remove-orphans"}));
    EXPECT_EQ(calls[0].cwd, installDir_);
    EXPECT_EQ(calls[0].env.at("COMPOSE_ANSI"), "never");
    EXPECT_EQ(calls[0].env.at("COMPOSE_PROGRESS"), "plain");
    // With no context configured, the local route is the default and wsl is not tried at all.
    EXPECT_TRUE(fakes_.callsTo("wsl").empty());
}

// Exit status 1 must come back as the child's own message. The single recorded call also shows
// that the local route has no second attempt, unlike the WSL one.
TEST_F(ComposeTest, LocalRouteReturnsTheChildErrorUnchanged) {
    fakes_.addRule("docker", "compose *", 1);
    auto result = runDockerCompose(installDir_, {"down"}, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "docker: exit status 1");
    EXPECT_EQ(fakes_.calls().size(), 1u);
}

TEST_F(ComposeTest, ContextComesFromTheVariableFirstThenTheRecord) {
    struct Case {
        const char* variable;  // nullptr: unset
        const char* record;    // nullptr: no record file
        bool wsl;
        std::string distroArgument;
    };
    const Case cases[] = {
        {"wsl:Ubuntu", R"({"docker_context": "native"})", true, "Ubuntu"},
        {nullptr, R"({"docker_context": "native"})", false, ""},
        {nullptr, R"({"install_dir": "/x", "DOCKER_CONTEXT": "wsl:Deb"})", true, "Deb"},
        {"", R"({"docker_context": "wsl:Deb"})", true, "Deb"},
        {nullptr, nullptr, false, ""},
        {nullptr, R"({"docker_context": 5})", false, ""},
        {nullptr, "{not json", false, ""},
        {"WSL:Ubuntu", nullptr, false, ""},
        {" wsl:Ubuntu", nullptr, false, ""},
        {"wsl:Ubuntu 22.04!", nullptr, true, "Ubuntu22.04"},
        {"wsl:", nullptr, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " / " +
                     (c.record ? c.record : "(none)"));
        fakes_.clearCalls();
        std::filesystem::remove(workDir_ / ".velun-config.json");
        if (c.record) writeRecord(c.record);
        if (c.variable)
            setDockerContextVariable(c.variable);
        else
            unsetDockerContextVariable();

        ASSERT_TRUE(runDockerCompose(installDir_, {"down"}, false).has_value());
        const auto wslCalls = argvsOf("wsl");
        EXPECT_EQ(argvsOf("docker").empty(), c.wsl);
        ASSERT_EQ(wslCalls.size(), c.wsl ? 1u : 0u);
        if (c.wsl) {
            EXPECT_EQ(wslCalls[0][1], c.distroArgument);
        }
    }
}

// The "Loaded" line appears only when the value came from the record. With no source at all the
// context prints as an empty string, leaving the space after the colon. The whole output is
// compared, so an extra line would fail too.
TEST_F(ComposeTest, VerboseLinesShowWhereTheContextCameFrom) {
    writeRecord(R"({"docker_context": "native"})");
    EXPECT_EQ(printedBy([&] { (void)runDockerCompose(installDir_, kUp, true); }),
              "→ Loaded docker context from config: native\n"
              "→ Docker context: native\n"
              "→ Install dir: " +
                  installDir_ +
                  "\n"
                  "→ Args: [up -d --remove-orphans]\n");

    std::filesystem::remove(workDir_ / ".velun-config.json");
    EXPECT_EQ(printedBy([&] { (void)runDockerCompose(installDir_, {"down"}, true); }),
              "→ Docker context: \n"
              "→ Install dir: " +
                  installDir_ +
                  "\n"
                  "→ Args: [down]\n");
}

// The record says "native", so the WSL lines prove that the variable won. The distro is shown as
// typed, with its space and "!"; only the name given to wsl is cleaned.
TEST_F(ComposeTest, VariableContextIsNotAnnouncedAndTheRecordIsNotRead) {
    writeRecord(R"({"docker_context": "native"})");
    setDockerContextVariable("wsl:Ubuntu 22.04!");
    const std::string printed = printedBy([&] { (void)runDockerCompose(installDir_, {"down"}, true); });
    EXPECT_EQ(printed.find("Loaded docker context"), std::string::npos);
    EXPECT_NE(printed.find("→ Docker context: wsl:Ubuntu 22.04!\n"), std::string::npos);
    EXPECT_NE(printed.find("→ WSL distro: Ubuntu 22.04!\n"), std::string::npos);
}

// The directory holds a space and an apostrophe, the two characters most likely to break a shell
// line. The first attempt is made to fail so that both lines can be compared word for word.
TEST_F(ComposeTest, WslRouteQuotesEveryValueAndRetriesWithSudo) {
    const std::string dir = "/home/a b/it's";
    const std::string quotedDir = "'/home/a b/it'\\''s'";
    const std::string quotedArguments =
        "'compose' '--env-file' '/home/a b/it'\\''s/.env' '--env-file' "
        "'/home/a b/it'\\''s/velun.env' '-f' '/home/a b/it'\\''s/compose.yaml' "
        "'up' '-d' '--remove-orphans'";
    const std::string firstLine = "docker " + quotedArguments;
    // The retry extends PATH and enters the directory before it calls sudo. The parts are chained
    // with "&&", so docker is not reached if cd fails.
    const std::string secondLine = "export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:$PATH && cd " +
                                   quotedDir + " && sudo docker " + quotedArguments;
    setDockerContextVariable("wsl:Ubuntu");
    // The pattern matches only a line that starts with docker. The retry starts with "export", so
    // it misses the rule and succeeds.
    fakes_.addRule("wsl", "*-- bash -c docker *", 1);

    std::string printed;
    Result<void> result;
    printed = printedBy([&] { result = runDockerCompose(dir, kUp, true); });
    ASSERT_TRUE(result.has_value());

    const Argvs expected = {{"-d", "Ubuntu", "-u", "root", "--", "bash", "-c", firstLine},
                            {"-d", "Ubuntu", "-u", "root", "--", "bash", "-c", secondLine}};
    // Each shell line must arrive as one argument after "-c"; split into words, bash would take
    // only the first as its script.
    EXPECT_EQ(argvsOf("wsl"), expected);
    for (const auto& call : fakes_.callsTo("wsl")) {
        EXPECT_EQ(call.env.at("COMPOSE_ANSI"), "never");
        EXPECT_EQ(call.env.at("COMPOSE_PROGRESS"), "plain");
        // The installation directory belongs to the distribution and need not exist on this side,
        // so wsl is started in the caller's own directory.
        EXPECT_EQ(call.cwd, std::filesystem::current_path().string());
    }
    // The echoed commands are the arguments joined by spaces, without outer quotes around the
    // shell line, so they are for reading and cannot be pasted back as they stand.
    EXPECT_EQ(printed,
              "→ Docker context: wsl:Ubuntu\n"
              "→ Install dir: " +
                  dir +
                  "\n"
                  "→ Args: [up -d --remove-orphans]\n"
                  "→ WSL distro: Ubuntu\n"
                  "→ WSL path: " +
                  dir +
                  "\n"
                  "> wsl -d Ubuntu -u root -- bash -c " +
                  firstLine +
                  "\n"
                  "→ Trying with sudo...\n"
                  "> wsl -d Ubuntu -u root -- bash -c " +
                  secondLine + "\n");
}

// The two attempts exit with 1 and 2 so that the message tells them apart: the second one decides.
// When wsl itself cannot be started, the error carries the system's reason instead of an exit
// status.
TEST_F(ComposeTest, WslRouteReturnsTheSecondAttemptsOutcome) {
    setDockerContextVariable("wsl:Ubuntu");
    fakes_.addRule("wsl", "*-- bash -c docker *", 1);
    fakes_.addRule("wsl", "*-- bash -c export *", 2);
    auto result = runDockerCompose(installDir_, {"down"}, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "wsl: exit status 2");

    fakes_.makeMissing("wsl");
    result = runDockerCompose(installDir_, {"down"}, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "could not start wsl: No such file or directory");
}

// Without a shell in between, no quoting is wanted: quotes added here would become part of the
// file names. The directory is really created because the child has to start in it.
TEST_F(ComposeTest, LocalRouteKeepsAnAwkwardInstallationDirectoryAsSeparateArguments) {
    const std::string dir = (workDir_ / "a b" / "it's").string();
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(runDockerCompose(dir, {"down"}, false).has_value());
    const auto calls = fakes_.callsTo("docker");
    ASSERT_EQ(calls.size(), 1u);
    // Index 0 is "compose"; 2, 4 and 6 are the values that follow the two "--env-file" options and
    // "--file".
    EXPECT_EQ(calls[0].args[2], dir + "/.env");
    EXPECT_EQ(calls[0].args[4], dir + "/velun.env");
    EXPECT_EQ(calls[0].args[6], dir + "/compose.yaml");
    EXPECT_EQ(calls[0].cwd, dir);
}

// Both programs succeed and print, so the captured text shows what reaches the user. With the
// verbose switch off, the local route is silent while the WSL route still lets its output through.
TEST_F(ComposeTest, QuietLocalOutputIsDiscardedWhileWslOutputIsAlwaysShown) {
    fakes_.addRule("docker", "*", 0, "docker says hi");
    fakes_.addRule("wsl", "*", 0, "wsl says hi");
    EXPECT_EQ(printedBy([&] { (void)runDockerCompose(installDir_, {"down"}, false); }), "");
    // Comparing the failed search with false means that the text must be present. A search is used
    // because verbose lines surround it.
    EXPECT_EQ(printedBy([&] {
                  (void)runDockerCompose(installDir_, {"down"}, true);
              }).find("docker says hi\n") == std::string::npos,
              false);

    setDockerContextVariable("wsl:Ubuntu");
    // A single line also shows that the first attempt was enough; a retry would have printed it
    // twice.
    EXPECT_EQ(printedBy([&] { (void)runDockerCompose(installDir_, {"down"}, false); }), "wsl says hi\n");
}

using RunWslCommandTest = DockerTest;

// Every wsl call fails, so all three forms are seen in order. The first splits the command at
// white space, which makes ">/dev/null" and "2>&1" ordinary words instead of redirections; bash
// and sh get the command whole and can act on them.
TEST_F(RunWslCommandTest, TriesWordsThenBashThenSh) {
    const std::string command = "docker ps >/dev/null 2>&1";
    fakes_.addRule("wsl", "*", 1);
    Result<void> result;
    const std::string printed =
        printedBy([&] { result = runWSLCommand("Ubuntu 22.04", command, true, false); });
    ASSERT_FALSE(result.has_value());

    const Argvs expected = {{"-d", "Ubuntu22.04", "-u", "root", "--", "docker", "ps", ">/dev/null", "2>&1"},
                            {"-d", "Ubuntu22.04", "-u", "root", "--", "bash", "-c", command},
                            {"-d", "Ubuntu22.04", "-u", "root", "--", "sh", "-c", command}};
    EXPECT_EQ(argvsOf("wsl"), expected);
    // The "(fallback to sh)" note belongs to the display only and is not part of the arguments.
    EXPECT_EQ(printed,
              "> wsl -d Ubuntu22.04 -u root -- docker ps >/dev/null 2>&1\n"
              "> wsl -d Ubuntu22.04 -u root -- bash -c docker ps >/dev/null 2>&1\n"
              "> wsl -d Ubuntu22.04 -u root -- sh -c docker ps >/dev/null 2>&1 (fallback to sh)\n");
}

// Commands with "|", "||" or "&&" skip the word form, since those operators mean something only to
// a shell. Empty and blank commands skip it too, having no words to run, and reach bash unchanged.
// Otherwise a form is tried only after the one before it has failed.
TEST_F(RunWslCommandTest, StopsAtTheFirstFormThatSucceeds) {
    struct Case {
        std::string command;
        std::string failingGlob;  // "" when every form succeeds
        Argvs expected;
    };
    const std::vector<std::string> prefix = {"-d", "D", "-u", "root", "--"};
    // Works on a copy of the prefix, so the words of one row do not pile up in the next.
    auto with = [&](std::vector<std::string> tail) {
        auto argv = prefix;
        argv.insert(argv.end(), tail.begin(), tail.end());
        return argv;
    };
    const Case cases[] = {
        {"  docker   ps  ", "", {with({"docker", "ps"})}},
        {"docker ps", "*-- docker ps", {with({"docker", "ps"}), with({"bash", "-c", "docker ps"})}},
        {"a || true", "", {with({"bash", "-c", "a || true"})}},
        {"a | b", "", {with({"bash", "-c", "a | b"})}},
        {"a && b", "*bash -c*", {with({"bash", "-c", "a && b"}), with({"sh", "-c", "a && b"})}},
        {"", "", {with({"bash", "-c", ""})}},
        {"   ", "", {with({"bash", "-c", "   "})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.command + "]");
        // Each row gets its own set of fakes, so a rule that fails one form cannot affect later
        // rows. The calls are therefore read from this object and not from the fixture's.
        test_support::FakePrograms fakes;
        if (!c.failingGlob.empty()) fakes.addRule("wsl", c.failingGlob, 1);
        EXPECT_TRUE(runWSLCommand("D", c.command, false, false).has_value());
        Argvs argvs;
        for (const auto& call : fakes.callsTo("wsl")) argvs.push_back(call.args);
        EXPECT_EQ(argvs, c.expected);
    }
}

// Success or failure is the same either way; the last argument alone decides whether the program's
// output is passed on. The command echo is governed by the argument before it, which is off here,
// so "inside" stands alone.
TEST_F(RunWslCommandTest, AttachSwitchDecidesWhetherOutputIsShown) {
    fakes_.addRule("wsl", "*", 0, "inside");
    EXPECT_EQ(printedBy([&] { (void)runWSLCommand("D", "true", false, false); }), "");
    EXPECT_EQ(printedBy([&] { (void)runWSLCommand("D", "true", false, true); }), "inside\n");
}

}  // namespace
}  // namespace internal::docker
