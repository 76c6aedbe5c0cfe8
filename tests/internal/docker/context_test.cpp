// The reduced record reader and the environment facility behind the Docker context.
#include "internal/docker/context.hpp"

#include <gtest/gtest.h>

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

TEST(DockerContextVariable, IsReadAndWrittenThroughTheProcessEnvironment) {
    ::unsetenv(kDockerContextVariable);
    EXPECT_EQ(dockerContextVariable(), "");
    setDockerContextVariable("wsl:Ubuntu");
    EXPECT_EQ(std::string(std::getenv(kDockerContextVariable)), "wsl:Ubuntu");
    EXPECT_EQ(dockerContextVariable(), "wsl:Ubuntu");
    const auto snapshot = common::environmentSnapshot();
    EXPECT_NE(std::find(snapshot.begin(), snapshot.end(), "VELUN_DOCKER_CONTEXT=wsl:Ubuntu"), snapshot.end());
    ::unsetenv(kDockerContextVariable);
}

}  // namespace
}  // namespace internal::docker
