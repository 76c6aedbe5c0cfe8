// The reduced reader's rule: only "docker_context" counts.
#include <gtest/gtest.h>

#include "internal/config/config.hpp"

using internal::config::parseDockerContext;

namespace {

// These tests hand JSON text straight to `parseDockerContext`, with no file involved. A wrong type
// under another key is ignored, and a missing or null context gives an empty string.
TEST(ParseDockerContext, ReadsOnlyTheContextKey) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"docker_context":"wsl:Ubuntu","version":2,"install_dir":{}})", "wsl:Ubuntu"},
        {R"({"DOCKER_CONTEXT":"native"})", "native"},
        {R"({"version":"latest"})", ""},
        {R"({"docker_context":null})", ""},
        {"null", ""},
    };
    for (const auto& c : cases) {
        auto context = parseDockerContext(c.text);
        ASSERT_TRUE(context) << c.text << ": " << context.error().message();
        EXPECT_EQ(*context, c.expected) << c.text;
    }
}

// Errors come back bare, with neither a "failed to" prefix nor a cause. Text after the object and
// a number as the context still fail.
TEST(ParseDockerContext, FailsUnwrapped) {
    for (const char* text : {"", "{", R"({"docker_context":1})", "{} x"}) {
        auto context = parseDockerContext(text);
        ASSERT_FALSE(context) << text;
        EXPECT_FALSE(context.error().message().starts_with("failed to")) << context.error().message();
        EXPECT_EQ(context.error().cause(), nullptr);
    }
}

}  // namespace
