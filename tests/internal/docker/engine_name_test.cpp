// Naming the engine for the status line: docker's own order of choice, and
// never a password on screen.
#include "internal/docker/engine_name.hpp"

#include <gtest/gtest.h>

#include "internal/process/docker_host_secret.hpp"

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
        // A password holding what ends a URL's authority is still all user information.
        {"ssh://user:sec/ret@host", "", "", "ssh://user@host"},
        {"ssh://user:sec#ret@host:22", "", "", "ssh://user@host:22"},
        {"ssh://user:sec?ret@host", "", "", "ssh://user@host"},
        {"ssh://user:p@ss/w#o?rd@host", "", "", "ssh://user@host"},
        {"tcp://user:p%40ss%2Fx@10.0.0.5:2376", "", "", "tcp://user@10.0.0.5:2376"},
        // User information that is not a plain name may hold the password in another spelling.
        {"ssh://user%3Asecret@host", "", "", "ssh://***@host"},
        {"ssh://:secret@host", "", "", "ssh://***@host"},
        {"ssh://us/er:secret@host", "", "", "ssh://***@host"},
        {"user:secret@host:2375", "", "", "user@host:2375"},
        {"unix:///run/user/1000/docker.sock", "prod", "", "unix:///run/user/1000/docker.sock"},
        {"", "prod", R"({"currentContext":"other"})", "context prod"},
        {"", "", R"({"currentContext":"cluster"})", "context cluster"},
        {"", "", R"({"currentContext":"default"})", "local (default)"},
        {"", "", "not json", "local (default)"},
        {"", "", "", "local (default)"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeEngine(c.host, c.context, c.config), c.shown) << c.host;
}

// Docker's own errors quote DOCKER_HOST whole, or a piece a URL parser cut out of it.
TEST(EngineName, ChildTextLosesDockerHostsSecretHoweverItIsQuoted) {
    struct Case {
        const char* host;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"ssh://user:sec/ret@host", R"(parse "ssh://user:sec/ret@host": invalid port ":sec" after host)",
         R"(parse "ssh://user@host": invalid port ":***" after host)"},
        {"ssh://user:sec#ret@host", "error during connect: ssh://user:sec#ret@host",
         "error during connect: ssh://user@host"},
        {"ssh://user:s3cr3t@host", "password s3cr3t, encoded s3cr3t", "password ***, encoded ***"},
        {"ssh://user:p@ss/word@host", "user p%40ss%2Fword and word", "user *** and ***"},
        {"ssh://user%3Asecret@host", "dial ssh://user%3Asecret@host: no route",
         "dial ssh://***@host: no route"},
        // Nothing to hide: the text stays as it is.
        {"ssh://admin@host", "ssh://admin@host refused", "ssh://admin@host refused"},
        {"unix:///run/docker.sock", "Cannot connect to unix:///run/docker.sock",
         "Cannot connect to unix:///run/docker.sock"},
        {"", "no engine", "no engine"},
        // A password too short to look for is still taken out where the whole value is quoted.
        {"ssh://u:x@host", "ssh://u:x@host: exit", "ssh://u@host: exit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(process::withoutDockerHostSecret(c.text, c.host), c.shown) << c.host;
}

}  // namespace
}  // namespace internal::docker
