// Fake outside programs (docker, wsl, sudo, curl, browser launchers) put first
// on PATH for one test, with the calls they received read back as values.
//
// Usage:
//   test_support::FakePrograms fakes({.recordEnv = {"COMPOSE_ANSI"}});
//   fakes.addRule("docker", "compose *", 1, "boom");   // exit 1, print "boom"
//   fakes.makeMissing("wsl");                           // posix_spawnp now fails
//   ... run the code under test ...
//   auto calls = fakes.callsTo("docker");
//   EXPECT_EQ(calls[0].args, (std::vector<std::string>{"compose", "version"}));
//
// PATH becomes <fake bin dir>:<tool dir>, where the tool dir links only the few
// real programs the fakes and tests need (bash, cat, ...), so no real docker or
// curl on this machine can be reached. Construct it while no other thread reads
// the environment; the destructor puts PATH and the VELUN_FAKE_* variables back.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace test_support {

// One call that a fake program received.
struct FakeCall {
    std::string name;                        // the name it was started under
    std::vector<std::string> args;           // its arguments, without argv[0]
    std::string cwd;                         // its working directory
    std::map<std::string, std::string> env;  // the recorded variables that were set
};

struct FakeProgramsOptions {
    // Names linked to the fake program.
    std::vector<std::string> programs = {"docker",           "wsl",           "sudo",   "curl", "xdg-open",
                                         "sensible-browser", "x-www-browser", "firefox"};
    // Environment variables each fake records when they are set.
    std::vector<std::string> recordEnv = {};
    // Real programs made reachable on PATH besides the fakes (looked up on the
    // PATH in force when the helper is made).
    std::vector<std::string> realTools = {"bash", "sh", "env", "cat", "sleep", "true", "false"};
};

class FakePrograms {
public:
    explicit FakePrograms(FakeProgramsOptions options = {});
    ~FakePrograms();
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    // Calls of `program` whose arguments, joined by single spaces, match the
    // (non-empty) bash glob exit with `status` after printing `stdoutText` and
    // a line feed when it is not empty. The first matching rule wins.
    void addRule(const std::string& program, const std::string& glob, int status,
                 const std::string& stdoutText = {});
    // The same, printing `stderrText` (lines) and a line feed on standard error instead.
    void addRuleWritingErrors(const std::string& program, const std::string& glob, int status,
                              const std::string& stderrText);
    // The same, but the call keeps running after printing until it is killed
    // (a watcher such as `docker events`); it gives up after ten minutes.
    void addHoldingRule(const std::string& program, const std::string& glob,
                        const std::string& stdoutText = {});
    // The same, but the call waits until release() (a minute at the most) and
    // then exits 0: a long step during which a test acts.
    void addWaitingRule(const std::string& program, const std::string& glob);
    // Matching calls print "line 1" to "line <count>" and exit 0 (`compose logs`).
    void addNumberedLinesRule(const std::string& program, const std::string& glob, int count);
    // Matching calls print numbered lines until killed (`compose logs -f`), with
    // a child of their own in their process group; endlessPids() reads both ids
    // once the call has started.
    void addEndlessLinesRule(const std::string& program, const std::string& glob);
    std::vector<int> endlessPids() const;
    // True once a call of a waiting rule waits; false after ten seconds without one.
    bool waitUntilWaiting() const;
    // Lets every waiting call, and every later one, go on.
    void release();
    // Removes the program from PATH, so starting it fails.
    void makeMissing(const std::string& program);
    // Adds a fake program under a further name.
    void addProgram(const std::string& program);
    // Makes `program` (added already) run its arguments as a command, as
    // pkexec does, when no rule gives it another status; its exit status is
    // then the command's.
    void runArgumentsOf(const std::string& program);
    // A successful call with "-o <path>" among its arguments (curl's download)
    // copies `source`'s content to <path>; nullopt turns that off.
    void setDownloadSource(const std::optional<std::filesystem::path>& source);

    // Every call so far, oldest first.
    std::vector<FakeCall> calls() const;
    std::vector<FakeCall> callsTo(const std::string& program) const;
    void clearCalls();

    const std::filesystem::path& binDir() const { return binDir_; }
    // A scratch directory owned by the helper (removed with it).
    const std::filesystem::path& scratchDir() const { return dir_.path(); }

private:
    void appendRule(const std::string& program, const std::string& glob, const std::string& status,
                    const std::string& stdoutText);

    TempDir dir_;
    std::filesystem::path binDir_;
    std::filesystem::path toolDir_;
    std::filesystem::path logPath_;
    std::filesystem::path rulesPath_;
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

}  // namespace test_support
