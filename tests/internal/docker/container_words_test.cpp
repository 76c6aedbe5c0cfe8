// The words a container is shown with everywhere: the state with an exit
// status, the one health word, the status text without the health, and the
// time up read from Docker's rounded words and written back in them.
#include "internal/docker/container_words.hpp"

#include <gtest/gtest.h>

namespace internal::docker {
namespace {

TEST(ContainerWords, StateCarriesTheExitStatusOfAnExitedContainer) {
    struct Case {
        ContainerInfo container;
        std::string state;
    } cases[] = {
        {{.state = "running", .status = "Up 2 minutes"}, "running"},
        // Compose's number wins over the text; docker ps gives only the text.
        {{.state = "exited", .status = "Exited (1) 5 seconds ago", .exitCode = 137}, "exited (137)"},
        {{.state = "exited", .status = "Exited (0) 3 hours ago"}, "exited (0)"},
        {{.state = "exited", .status = "exited"}, "exited"},
        {{.state = "paused", .status = "Up 2 minutes (Paused)", .exitCode = 0}, "paused"},
    };
    for (const auto& c : cases) EXPECT_EQ(stateWord(c.container), c.state) << c.container.status;
}

TEST(ContainerWords, HealthIsOneWordOfAFixedSet) {
    for (const auto& [health, word] : std::vector<std::pair<std::string, std::string>>{
             {"healthy", "healthy"},
             {"unhealthy", "unhealthy"},
             {"starting", "starting"},
             {"", "none"},
             {"healthy\x1b[2K", "none"},
         })
        EXPECT_EQ(healthWord({.health = health}), word) << health;
    EXPECT_EQ(statusWithoutHealth("Up 2 minutes (healthy)"), "Up 2 minutes");
    EXPECT_EQ(statusWithoutHealth("Up 5 seconds (health: starting)"), "Up 5 seconds");
    EXPECT_EQ(statusWithoutHealth("Up 2 minutes (Paused)"), "Up 2 minutes (Paused)");
}

TEST(ContainerWords, TimeUpIsTheLeastDockersWordsStandFor) {
    struct Case {
        const char* status;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Up Less than a second", 0},
        {"Up 1 second", 1},
        {"Up 42 seconds (healthy)", 42},
        {"Up About a minute", 60},
        {"Up 5 minutes (Paused)", 300},
        {"Up About an hour", 3600},
        // Docker rounds hours to the nearest: "3 hours" begins at two and a half.
        {"Up 3 hours", 9000},
        {"Up 4 days", 4 * 86400},
        {"Running 5 minutes ago", 300},
        {"Exited (0) 3 hours ago", std::nullopt},
        {"Created", std::nullopt},
        {"Up forever", std::nullopt},
        {"Up -3 minutes", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(upSeconds(c.status), c.seconds) << c.status;
}

TEST(ContainerWords, DurationsAreWrittenAsDockerWritesThem) {
    struct Case {
        std::int64_t seconds;
        const char* words;
    } cases[] = {
        {0, "Less than a second"}, {1, "1 second"},          {59, "59 seconds"},
        {60, "About a minute"},    {119, "About a minute"},  {120, "2 minutes"},
        {3599, "59 minutes"},      {3600, "About an hour"},  {5399, "About an hour"},
        {5400, "2 hours"},         {47 * 3600, "47 hours"},  {48 * 3600, "2 days"},
        {15 * 86400, "2 weeks"},   {70 * 86400, "2 months"}, {800 * 86400, "2 years"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanDuration(c.seconds), c.words) << c.seconds;
    // Read back, every figure counts on from where Docker's words left it.
    for (const auto& c : cases)
        if (c.seconds > 0) EXPECT_EQ(humanDuration(*upSeconds(std::string("Up ") + c.words)), c.words);
}

}  // namespace
}  // namespace internal::docker
