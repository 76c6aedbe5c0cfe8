// Naming the engine for the status line: docker's own order of choice, and
// never a password on screen.
#include "internal/docker/engine_name.hpp"

#include <gtest/gtest.h>

namespace internal::docker {
namespace {

TEST(EngineName, FollowsDockersChoiceAndHidesPasswords) {
    struct Case {
        const char* host;
        const char* context;
        const char* config;
        const char* shown;
    };
    const Case cases[] = {
        {"ssh://admin@manager.example.org", "", "", "ssh://admin@manager.example.org"},
        {"ssh://admin:s3cr:et@manager.example.org:2222", "", "", "ssh://admin@manager.example.org:2222"},
        {"tcp://user:pw@10.0.0.5:2376/path?x=1", "", "", "tcp://user@10.0.0.5:2376/path?x=1"},
        {"unix:///run/user/1000/docker.sock", "prod", "", "unix:///run/user/1000/docker.sock"},
        {"", "prod", R"({"currentContext":"other"})", "context prod"},
        {"", "", R"({"currentContext":"cluster"})", "context cluster"},
        {"", "", R"({"currentContext":"default"})", "local (default)"},
        {"", "", "not json", "local (default)"},
        {"", "", "", "local (default)"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeEngine(c.host, c.context, c.config), c.shown) << c.host;
}

}  // namespace
}  // namespace internal::docker
