// The fake programs' call log: calls made at the same time, as a watcher's and
// a Compose command's are in the window, each read back whole.
#include "support/fake_programs.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace test_support {
namespace {

// Runs the fake `docker` with these arguments and waits for it; its exit status.
int runDocker(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "docker");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "docker", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FakePrograms, CallsMadeAtOnceAreEachRecordedWhole) {
    FakePrograms fakes;
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 25;
    // Many arguments: each is a line of the record, and a line written on its
    // own is where another call's record could cut in.
    const std::vector<std::string> arguments = {
        "compose",          "-f",        "compose.yaml", "-p", "velun", "down",
        "--remove-orphans", "--timeout", "10",           "a",  "b",     "c"};
    std::vector<std::thread> callers;
    for (int thread = 0; thread < kThreads; ++thread) {
        callers.emplace_back([&arguments, thread] {
            for (int call = 0; call < kCallsEach; ++call) {
                auto these = arguments;
                these.push_back(std::to_string(thread) + "/" + std::to_string(call));
                runDocker(these);
            }
        });
    }
    for (auto& caller : callers) caller.join();

    const auto calls = fakes.callsTo("docker");
    ASSERT_EQ(calls.size(), static_cast<size_t>(kThreads * kCallsEach));
    std::set<std::string> tags;
    for (const auto& call : calls) {
        ASSERT_EQ(call.args.size(), arguments.size() + 1);
        EXPECT_TRUE(std::equal(arguments.begin(), arguments.end(), call.args.begin()));
        tags.insert(call.args.back());
    }
    EXPECT_EQ(tags.size(), calls.size()) << "every call is there once";
}

}  // namespace
}  // namespace test_support
