// The reduced record reader and the environment facility behind the Docker context.
#include "internal/docker/context.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "internal/common/environment.hpp"
#include "internal/docker/environment.hpp"
#include "support/temp_dir.hpp"

namespace internal::docker {
namespace {

using test_support::TempDir;

TEST(LoadConfigFromPath, ReadsOnlyTheDockerContext) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"docker_context": "wsl:Ubuntu"})", "wsl:Ubuntu"},
        {R"({"version": 3, "install_dir": ["x"], "docker_context": "native"})", "native"},
        {R"({"Docker_Context": "wsl:Deb"})", "wsl:Deb"},
        {R"({"docker_context": null})", ""},
        {R"({"install_dir": "/w/ZiruRuvez"})", ""},
        {"null", ""},
    };
    for (const auto& [json, context] : cases) {
        SCOPED_TRACE(json);
        TempDir dir;
        test_support::writeFile(dir / ".velun-config.json", json);
        auto record = loadConfigFromPath(dir.str());
        ASSERT_TRUE(record.has_value()) << record.error().message();
        EXPECT_EQ(record->DockerContext, context);
    }
}

TEST(LoadConfigFromPath, ReturnsReadAndParseErrorsUnwrapped) {
    TempDir dir;
    auto missing = loadConfigFromPath(dir.str());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().cause(), nullptr);
    EXPECT_NE(missing.error().message().find(dir.str() + "/.velun-config.json"), std::string::npos);

    for (const std::string json : {"", "{", R"({"docker_context": 1})", R"({"docker_context": "a"} x)"}) {
        SCOPED_TRACE(json);
        test_support::writeFile(dir / ".velun-config.json", json);
        auto broken = loadConfigFromPath(dir.str());
        ASSERT_FALSE(broken.has_value());
        EXPECT_FALSE(broken.error().message().starts_with("failed to"));
    }
}

// An operation sets the context on its task thread while the window's other
// threads read the environment with getenv of their own: setenv there could
// move the environment under them, so the value reaches the program's reads
// and its children only, and an unset hides one the program started with.
TEST(DockerContextVariable, ReachesOurReadsAndChildrenWithoutChangingTheProcessEnvironment) {
    ::setenv(kDockerContextVariable, "from the start", 1);
    char** const environmentBefore = environ;
    const auto snapshotHolds = [](const std::string& entry) {
        const auto snapshot = common::environmentSnapshot();
        return std::count(snapshot.begin(), snapshot.end(), entry);
    };

    setDockerContextVariable("wsl:Ubuntu");
    EXPECT_EQ(dockerContextVariable(), "wsl:Ubuntu");
    EXPECT_EQ(snapshotHolds("VELUN_DOCKER_CONTEXT=wsl:Ubuntu"), 1);
    EXPECT_EQ(snapshotHolds("VELUN_DOCKER_CONTEXT=from the start"), 0);
    EXPECT_EQ(std::string(std::getenv(kDockerContextVariable)), "from the start");
    EXPECT_EQ(environ, environmentBefore);

    unsetDockerContextVariable();
    EXPECT_EQ(dockerContextVariable(), "");
    const auto snapshot = common::environmentSnapshot();
    EXPECT_TRUE(std::none_of(snapshot.begin(), snapshot.end(), [](const std::string& entry) {
        return entry.starts_with("VELUN_DOCKER_CONTEXT=");
    }));
    ::unsetenv(kDockerContextVariable);
}

}  // namespace
}  // namespace internal::docker
