// The child-process facility, driven against the fake programs and a few real tools.
#include "internal/process/process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "internal/common/interruption.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/docker/environment.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

namespace internal::process {
namespace {

using internal::docker::kDockerContextVariable;
using internal::docker::setDockerContextVariable;
using test_support::FakePrograms;
using test_support::TempDir;

TEST(RunProcess, PassesArgumentsWorkingDirectoryAndEnvironmentToTheProgram) {
    FakePrograms fakes({.recordEnv = {"ONLY_IN_CHILD", "HOME"}});
    TempDir workDir;
    ProcessSpec request{
        .argv = {"docker", "compose", "two words", ""},
        .workingDirectory = workDir.str(),
        .environment = std::vector<std::string>{"ONLY_IN_CHILD=yes", "PATH=" + std::string(getenv("PATH")),
                                                "VELUN_FAKE_LOG=" + std::string(getenv("VELUN_FAKE_LOG")),
                                                "VELUN_FAKE_RECORD_ENV=ONLY_IN_CHILD HOME"}};
    ASSERT_TRUE(runProcess(request).has_value());

    auto calls = fakes.callsTo("docker");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"compose", "two words", ""}));
    EXPECT_EQ(calls[0].cwd, workDir.str());
    EXPECT_EQ(calls[0].env, (std::map<std::string, std::string>{{"ONLY_IN_CHILD", "yes"}}));
}

TEST(RunProcess, WithoutAnEnvironmentTheChildGetsOurs) {
    FakePrograms fakes({.recordEnv = {kDockerContextVariable}});
    setDockerContextVariable("wsl:Test");
    ASSERT_TRUE(runProcess({.argv = {"wsl"}}).has_value());
    internal::docker::unsetDockerContextVariable();
    ASSERT_EQ(fakes.calls().size(), 1u);
    EXPECT_EQ(fakes.calls()[0].env.at(kDockerContextVariable), "wsl:Test");
}

TEST(RunProcess, ReportsTheExitStatus) {
    FakePrograms fakes;
    fakes.addRule("docker", "version", 3);
    auto result = runProcess({.argv = {"docker", "version"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "docker: exit status 3");
}

TEST(RunProcess, ReportsAProgramThatCannotStart) {
    FakePrograms fakes;
    fakes.makeMissing("docker");
    auto result = runProcess({.argv = {"docker", "version"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "could not start docker: No such file or directory");
}

TEST(RunProcess, ReportsAMissingWorkingDirectory) {
    FakePrograms fakes;
    auto result = runProcess({.argv = {"docker"}, .workingDirectory = "/nonexistent/velun"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "could not start docker: No such file or directory");
    EXPECT_TRUE(fakes.calls().empty());
}

TEST(RunProcess, AnEmptyWorkingDirectoryMeansOurs) {
    FakePrograms fakes;
    ASSERT_TRUE(runProcess({.argv = {"docker"}, .workingDirectory = ""}).has_value());
    ASSERT_EQ(fakes.calls().size(), 1u);
    EXPECT_EQ(fakes.calls()[0].cwd, std::filesystem::current_path().string());
}

TEST(RunProcess, ReportsDeathBySignal) {
    FakePrograms fakes;
    auto result = runProcess({.argv = {"bash", "-c", "kill -TERM $$"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "bash: killed by signal 15 (Terminated)");
}

TEST(RunProcess, RejectsAnEmptyArgumentVector) { EXPECT_FALSE(runProcess({}).has_value()); }

TEST(RunProcess, StandardInputIsTheNullDevice) {
    FakePrograms fakes;
    // `read` fails at once on the null device; on an inherited terminal or pipe it would wait.
    EXPECT_TRUE(runProcess({.argv = {"bash", "-c", "! read -r line"}}).has_value());
}

TEST(RunProcess, OutputIsAttachedOrDiscarded) {
    FakePrograms fakes;
    fakes.addRule("docker", "*", 0, "from the child");

    testing::internal::CaptureStdout();
    ASSERT_TRUE(runProcess({.argv = {"docker"}, .output = Output::Attached}).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "from the child\n");

    testing::internal::CaptureStdout();
    ASSERT_TRUE(runProcess({.argv = {"docker"}, .output = Output::Discarded}).has_value());
    ASSERT_TRUE(runProcess({.argv = {"bash", "-c", "echo to-stderr >&2"}}).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// What an attached child writes reaches the output stream line by line, each
// line on its own channel, while the child still runs.
TEST(RunProcess, AttachedOutputReachesTheStreamAsItComesOnItsChannel) {
    TempDir dir;
    const std::string flag = (dir / "seen").string();
    std::vector<std::string> out, err;
    common::ScopedOutputListener listener(
        [&](common::Channel channel, std::string_view text) {
            (channel == common::Channel::Out ? out : err).emplace_back(text);
            // The child goes on only once its first line has arrived here.
            if (text == "ready\n") test_support::writeFile(flag, "");
        },
        common::ScopedOutputListener::Standard::Replace);
    auto result = runProcess({.argv = {"bash", "-c",
                                       "echo ready; echo warning >&2; "
                                       "for i in {1..100}; do [ -e '" +
                                           flag +
                                           "' ] && break; sleep 0.05; done; "
                                           "[ -e '" +
                                           flag + "' ] || exit 3; echo done; printf partial"},
                              .output = Output::Attached});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(out, (std::vector<std::string>{"ready\n", "done\n", "partial"}));
    EXPECT_EQ(err, (std::vector<std::string>{"warning\n"}));
}

// 100 KB on each stream, standard error first: more than a pipe holds, so
// reading only one of them would leave both processes waiting for ever.
TEST(RunProcess, AChildFillingBothPipesDoesNotBlock) {
    std::size_t outBytes = 0, errBytes = 0;
    common::ScopedOutputListener listener(
        [&](common::Channel channel, std::string_view text) {
            (channel == common::Channel::Out ? outBytes : errBytes) += text.size();
        },
        common::ScopedOutputListener::Standard::Replace);
    const std::string fill = "s=$(printf '%*s' 100000 ''); echo \"$s\" >&2; echo \"$s\"; echo \"$s\" >&2";
    ASSERT_TRUE(runProcess({.argv = {"bash", "-c", fill}, .output = Output::Attached}).has_value());
    EXPECT_EQ(outBytes, 100001u);
    EXPECT_EQ(errBytes, 200002u);

    auto read = readProcessOutput({.argv = {"bash", "-c", fill}});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 100001u);
}

TEST(ReadProcessOutput, GivesStandardOutputAndAFailureSaysWhyInTheChildsLastLine) {
    auto read = readProcessOutput({.argv = {"bash", "-c", "echo '[]'; echo noise >&2"}});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, "[]\n");

    auto failed = readProcessOutput(
        {.argv = {"bash", "-c", "echo first >&2; echo 'Cannot connect' >&2; echo >&2; exit 1"}});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "bash: exit status 1: Cannot connect");
}

// Docker quotes DOCKER_HOST in its errors, and a parser may quote a piece of
// the password it cut out; none of it may reach a message, and what the child
// wrote is shown escaped.
TEST(ReadProcessOutput, ChildErrorsGoOnWithoutDockerHostsPasswordAndEscaped) {
    const std::string host = "ssh://user:sec/ret@manager.example.org";
    common::setEnvironmentVariable("DOCKER_HOST", host);
    const std::string said =
        "printf 'parse \"%s\": invalid port \":sec\" after host\\033[2J\\n' \"$DOCKER_HOST\" >&2";

    auto failed = readProcessOutput({.argv = {"bash", "-c", said + "; exit 1"}});
    std::vector<std::string> err;
    {
        common::ScopedOutputListener listener(
            [&](common::Channel channel, std::string_view text) {
                if (channel == common::Channel::Err) err.emplace_back(text);
            },
            common::ScopedOutputListener::Standard::Replace);
        ASSERT_TRUE(runProcess({.argv = {"bash", "-c", said}, .output = Output::Attached}).has_value());
    }
    auto reported = runProcessReportingExit({.argv = {"bash", "-c", said + "; exit 2"}});
    ::unsetenv("DOCKER_HOST");

    const std::string masked = R"(parse "ssh://user@manager.example.org": invalid port ":***" after host)";
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "bash: exit status 1: " + masked + "\\x1b[2J");
    EXPECT_EQ(err, (std::vector<std::string>{masked + "\x1b[2J\n"}));
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->errorOutput, masked + "\x1b[2J\n");
}

// A failure keeps the child's last lines of standard error apart from its
// text, attached or not: masked, escaped, blank lines skipped, each cut short,
// the oldest of many dropped. A success keeps none.
TEST(RunProcess, AFailureKeepsTheChildsLastLinesOfStandardError) {
    common::ScopedOutputListener quiet([](common::Channel, std::string_view) {},
                                       common::ScopedOutputListener::Standard::Replace);
    common::setEnvironmentVariable("DOCKER_HOST", "tcp://user:s3cret@engine.example.org:2376");
    const std::string said =
        "for i in $(seq 1 12); do echo \"line $i\" >&2; done; echo >&2; "
        "echo \"dial $DOCKER_HOST: refused\"$'\\033[2J' >&2; printf 'x%.0s' $(seq 1 1000) >&2";
    std::vector<std::string> kept;
    for (const Output output : {Output::Discarded, Output::Attached}) {
        auto failed = runProcess({.argv = {"bash", "-c", said + "; exit 4"}, .output = output});
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message(), "bash: exit status 4");
        kept.push_back(failed.error().childOutput());
        auto succeeded = runProcess({.argv = {"bash", "-c", said}, .output = output});
        EXPECT_TRUE(succeeded.has_value());
    }
    ::unsetenv("DOCKER_HOST");
    const std::string expected =
        "line 7\nline 8\nline 9\nline 10\nline 11\nline 12\n"
        "dial tcp://user@engine.example.org:2376: refused\\x1b[2J\n" +
        std::string(400, 'x');
    EXPECT_EQ(kept[0], expected);
    EXPECT_EQ(kept[1], expected);
}

// docker's progress redraws its line with carriage returns: the stream and a
// failure's kept lines show each line as a terminal would have left it.
TEST(ReadProcessOutput, ProgressRedrawsArriveAsTheirLastState) {
    const std::string said = "printf 'layer 1: 10%%\\rlayer 1: 100%%\\r\\nerror\\r\\n' >&2";
    std::string err;
    {
        common::ScopedOutputListener listener(
            [&](common::Channel channel, std::string_view text) {
                if (channel == common::Channel::Err) err += text;
            },
            common::ScopedOutputListener::Standard::Replace);
        ASSERT_TRUE(runProcess({.argv = {"bash", "-c", said}, .output = Output::Attached}).has_value());
    }
    EXPECT_EQ(err, "layer 1: 100%\nerror\n");
    auto failed = runProcess({.argv = {"bash", "-c", said + "; exit 1"}});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().childOutput(), "layer 1: 100%\nerror");
}

TEST(RunProcess, ChildStartsWithDefaultSigpipeAndAnEmptyMask) {
    FakePrograms fakes;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    ::sigaction(SIGPIPE, &ignore, &previousAction);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    // SigIgn and SigBlk are hex bit masks of the child's ignored and blocked
    // signals; bit 12 is SIGPIPE. Other ignored signals may come from whoever
    // started the tests, so only SIGPIPE's bit is looked at there.
    auto result = runProcess({.argv = {"bash", "-c",
                                       "while read -r key value; do case $key in "
                                       "SigIgn:) (( (16#$value & 0x1000) == 0 )) || exit 1;; "
                                       "SigBlk:) (( 16#$value == 0 )) || exit 2;; "
                                       "esac; done </proc/$$/status"}});

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previousAction, nullptr);
    EXPECT_TRUE(result.has_value()) << result.error().message();
}

// Ctrl-C at a terminal reaches our whole process group. What runs after the
// operator interrupted (the putting back) leads a group of its own, so that a
// second Ctrl-C cannot end it; what ran before shares ours, as docker's own
// programs expect.
TEST(RunProcess, AfterAnInterruptionAChildLeadsAGroupOfItsOwn) {
    FakePrograms fakes;
    // The fifth field of a process's stat is its process group.
    const std::string sameGroupAsParent =
        "read -r -a me </proc/$$/stat; read -r -a parent </proc/$PPID/stat; "
        "[ \"${me[4]}\" = \"${parent[4]}\" ]";
    for (const bool interrupted : {false, true}) {
        if (interrupted) common::requestInterruption();
        auto result = runProcess({.argv = {"bash", "-c", sameGroupAsParent}});
        common::clearInterruption();
        EXPECT_EQ(result.has_value(), !interrupted) << (interrupted ? "interrupted" : "not interrupted");
    }
}

TEST(StartProcess, ReturnsAtOnceAndLeavesNoZombie) {
    FakePrograms fakes;
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(startProcess({.argv = {"sleep", "1"}}).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));

    // Once the background reaper collected it, no child of ours is left; peek
    // with WNOWAIT so that the test itself never reaps it.
    for (int attempt = 0; attempt < 250; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) return;
    }
    FAIL() << "the started child was never reaped";
}

TEST(StartProcess, FailsWhenTheProgramCannotStart) {
    FakePrograms fakes;
    fakes.makeMissing("xdg-open");
    auto result = startProcess({.argv = {"xdg-open", "https://admin.example"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "could not start xdg-open: No such file or directory");
}

}  // namespace
}  // namespace internal::process
