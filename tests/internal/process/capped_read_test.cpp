// The capped read against real shells: what a child writes, how it failed, and
// that a child which hangs, floods, ignores SIGTERM or is stopped from another
// thread goes within the cap, its whole process group with it.
#include "internal/process/capped_read.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace internal::process {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Gone, or a zombie that only its parent (init here) has yet to collect.
bool isGone(int pid) {
    const auto deadline = Clock::now() + 2s;
    do {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidField, name, state;
        if (!(stat >> pidField >> name >> state) || state == "Z") return true;
        std::this_thread::sleep_for(10ms);
    } while (Clock::now() < deadline);
    return false;
}

int readPid(const std::filesystem::path& file) {
    int pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

struct Case {
    const char* what;
    std::string script;
    std::string output;      // what a success gives
    std::string error;       // else the failure's message
    Clock::duration atMost;  // from start to return
};

TEST(ReadOutputWithin, EndsAsTheChildDoesOrAtTheCap) {
    test_support::TempDir dir;
    const std::string grandchild = (dir.path() / "grandchild").string();
    const OutputCap cap{.bytes = 4096, .time = 400ms, .grace = 200ms};
    const Case cases[] = {
        {"whole output", "printf 'a\\nb\\n'; echo noise >&2", "a\nb\n", "", 2s},
        {"exit status with its reason", "echo out; echo 'no engine' >&2; exit 3", "",
         "bash: exit status 3: no engine", 2s},
        {"hangs, with a grandchild in its group",
         "sleep 600 & echo $! >'" + grandchild + "'; echo partial; wait", "",
         "bash took longer than 400 ms; stopped it", 2s},
        {"ignores SIGTERM", "trap '' TERM; while :; do sleep 0.05; done", "",
         "bash took longer than 400 ms; stopped it", 2s},
        {"closes its pipes and stays", "exec >&- 2>&-; sleep 600", "",
         "bash took longer than 400 ms; stopped it", 2s},
        {"floods", "while :; do printf '%0100d\\n' 0; done", "",
         "bash wrote more than 4096 bytes; stopped it", 2s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(grandchild);
        const auto started = Clock::now();
        auto read = readOutputWithin({.argv = {"bash", "-c", c.script}}, cap);
        EXPECT_LT(Clock::now() - started, c.atMost);
        if (c.error.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error().message();
            EXPECT_EQ(*read, c.output);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message(), c.error);
        }
        if (std::filesystem::exists(grandchild)) {
            EXPECT_TRUE(isGone(readPid(grandchild)));
        }
    }
}

TEST(ReadOutputWithin, AStopFromAnotherThreadEndsItAtOnce) {
    test_support::TempDir dir;
    const auto pidFile = dir.path() / "pid";
    std::stop_source stop;
    std::jthread stopper([&] {
        while (!std::filesystem::exists(pidFile) || std::filesystem::file_size(pidFile) == 0)
            std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    const auto started = Clock::now();
    auto read =
        readOutputWithin({.argv = {"bash", "-c", "echo $$ >'" + pidFile.string() + "'; exec sleep 600"}},
                         {.time = 60s}, stop.get_token());
    EXPECT_LT(Clock::now() - started, 5s);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), "bash: stopped");
    EXPECT_TRUE(isGone(readPid(pidFile)));

    // Asked to stop before it began: nothing is started.
    const auto marker = dir.path() / "ran";
    auto never =
        readOutputWithin({.argv = {"bash", "-c", "touch '" + marker.string() + "'"}}, {}, stop.get_token());
    EXPECT_FALSE(never.has_value());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ReadOutputWithin, AProgramThatCannotStartSaysSo) {
    auto read = readOutputWithin({.argv = {"/nonexistent/velun-no-such-program"}}, {});
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().message().find("could not start"), std::string::npos) << read.error().message();
}

}  // namespace
}  // namespace internal::process
