// Reading what the engine, Compose and /proc say, and the cap on a child.
#include "internal/diagnostics/facts.hpp"

#include <gtest/gtest.h>

#include "support/fake_programs.hpp"

namespace {

using namespace internal::diagnostics;
using namespace std::chrono_literals;

TEST(DiagnosticsFacts, ListenersFromProcNetTcp) {
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000:01BB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4242 1 "
        "0\n"
        "   1: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 17 1 0\n"
        "   2: 0100007F:A1B2 0100007F:01BB 01 00000000:00000000 00:00000000 00000000     0        0 99 1 0\n"
        "   3: garbage\n";
    EXPECT_EQ(parseListeners(table), (std::vector<Listener>{{443, 4242}, {80, 17}}));
    const std::string table6 =
        "  sl  local_address                         remote_address                        st tx_queue "
        "rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:01BB 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 "
        "00:00000000 00000000     0        0 555 1 0\n";
    EXPECT_EQ(parseListeners(table6), (std::vector<Listener>{{443, 555}}));
    EXPECT_TRUE(parseListeners("").empty());
}

TEST(DiagnosticsFacts, PublishedPorts) {
    EXPECT_EQ(publishedPorts("0.0.0.0:443->443/tcp, :::443->443/tcp"), (std::vector<int>{443, 443}));
    EXPECT_EQ(publishedPorts("127.0.0.1:8080->80/tcp, 5432/tcp"), (std::vector<int>{8080}));
    EXPECT_EQ(publishedPorts("0.0.0.0:5000-5002->5000-5002/tcp"), (std::vector<int>{5000, 5001, 5002}));
    EXPECT_TRUE(publishedPorts("").empty());
    EXPECT_TRUE(publishedPorts("0.0.0.0:x->80/tcp").empty());
}

TEST(DiagnosticsFacts, EngineInformation) {
    const auto ours = *parseRfc3339("2026-12-16T16:10:00Z");
    const EngineFacts up = parseEngineInfo(
        R"({"ServerVersion":"27.3.1","DockerRootDir":"/srv/docker","SystemTime":"2026-12-16T17:10:07.5+01:00"})",
        ours);
    EXPECT_TRUE(up.reachable);
    EXPECT_EQ(up.serverVersion, "27.3.1");
    EXPECT_EQ(up.rootDir, "/srv/docker");
    ASSERT_TRUE(up.clockOffset);
    EXPECT_EQ(up.clockOffset->count(), 7500);

    const EngineFacts down = parseEngineInfo(
        R"({"ServerErrors":["Cannot connect to the Docker daemon"],"ServerVersion":""})", ours);
    EXPECT_FALSE(down.reachable);
    EXPECT_EQ(down.error, "Cannot connect to the Docker daemon");
    EXPECT_FALSE(parseEngineInfo("not json", ours).reachable);
    EXPECT_FALSE(parseEngineInfo(R"({"SystemTime":"x"})", ours).reachable);
    EXPECT_FALSE(parseEngineInfo(R"({"ServerVersion":"1","SystemTime":"yesterday"})", ours).clockOffset);

    for (const char* bad :
         {"", "2026-12-16", "2026-12-16T16:10:00", "2026-12-16T16:10:00.Z", "2026-12-16T16:10:00+1"})
        EXPECT_FALSE(parseRfc3339(bad)) << bad;
}

TEST(DiagnosticsFacts, ComposeVersion) {
    EXPECT_EQ(parseComposeVersion("Docker Compose version v2.29.7\n"), "2.29.7");
    EXPECT_EQ(parseComposeVersion("docker-compose version 1.29.2, build unknown\n"), "1.29.2");
    EXPECT_EQ(parseComposeVersion(""), "");
}

// A child that never ends is stopped at the cap, with what it was, and the
// call returns soon after.
TEST(DiagnosticsFacts, ChildrenAreCappedInTime) {
    test_support::FakePrograms fakes(
        {.realTools = {"bash", "sh", "env", "cat", "sleep", "true", "false", "timeout"}});
    fakes.addHoldingRule("docker", "info*");
    fakes.addRule("docker", "compose version", 1, "");
    const auto started = std::chrono::steady_clock::now();
    const EngineFacts engine = probeEngine("", 1s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_FALSE(engine.reachable);
    EXPECT_EQ(engine.error, "docker: no answer within 1 s");

    const ComposeFacts compose = probeCompose("", 5s);
    EXPECT_FALSE(compose.present);
    EXPECT_TRUE(compose.error.starts_with("docker: exit status 1")) << compose.error;
}

}  // namespace
