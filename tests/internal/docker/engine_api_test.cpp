// Requests to the engine's API socket, against a fake engine: what is sent,
// what comes back, a socket with nothing behind it, hostile answers, and a
// volume's stream that is whole, refused, broken off, or ended while the
// engine is silent.
#include "internal/docker/engine_api.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "internal/docker/engine_archive.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_programs.hpp"

namespace docker_tests {
namespace {

using internal::docker::askEngine;
using internal::docker::EngineArchive;
using internal::docker::engineErrorText;
using internal::docker::localEngineSocket;
using test_support::FakeEngine;

const std::string kId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 11));
    return bytes;
}

// The whole stream as read piece by piece, or the failure that ended it.
struct Drained {
    std::string bytes;
    std::string failure;
};
Drained drain(EngineArchive& archive) {
    Drained drained;
    for (;;) {
        auto piece = archive.read();
        if (!piece) {
            drained.failure = piece.error().message();
            return drained;
        }
        if (piece->empty()) return drained;
        drained.bytes.append(*piece);
    }
}

TEST(EngineApi, ARequestReachesTheEngineAndItsAnswerComesBack) {
    FakeEngine engine([](const FakeEngine::Request&, int fd) {
        FakeEngine::send(fd, FakeEngine::answer(201, R"({"Id":")" + kId + R"(","Warnings":[]})"));
    });
    auto reply = askEngine(engine.socketPath(), "POST", "/containers/create", R"({"Image":"x"})");
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_TRUE(reply->connected);
    EXPECT_EQ(reply->status, 201);
    EXPECT_NE(reply->body.find(kId), std::string::npos);
    const auto requests = engine.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/containers/create");
    EXPECT_EQ(requests[0].body, R"({"Image":"x"})");

    auto removed = askEngine(engine.socketPath(), "DELETE", "/containers/" + kId + "?force=1");
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_EQ(engine.requests().at(1).method, "DELETE");
    EXPECT_EQ(engine.requests().at(1).target, "/containers/" + kId + "?force=1");
}

TEST(EngineApi, NothingAtTheSocketMeansNotConnectedAndNothingSent) {
    test_support::TempDir dir;
    auto reply = askEngine((dir / "none.sock").string(), "GET", "/version");
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_FALSE(reply->connected);
    EXPECT_EQ(reply->status, 0);
}

TEST(EngineApi, AnAnswerPastItsLimitFails) {
    FakeEngine engine([](const FakeEngine::Request&, int fd) {
        FakeEngine::send(fd,
                         FakeEngine::answer(200, std::string(internal::docker::kEngineReplyLimit + 1, 'x')));
    });
    auto reply = askEngine(engine.socketPath(), "GET", "/containers/json");
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().message().find("is larger than 1024 KiB"), std::string::npos)
        << reply.error().message();
}

TEST(EngineApi, AMalformedRequestIsRefusedBeforeAnythingIsSent) {
    FakeEngine engine(
        [](const FakeEngine::Request&, int fd) { FakeEngine::send(fd, FakeEngine::answer(200, "{}")); });
    struct Case {
        std::string socket, method, target;
    };
    const std::string good = engine.socketPath();
    for (const auto& c : std::vector<Case>{{good, "GET", "/containers/x y"},
                                           {good, "GET", "/x\r\nHost: elsewhere"},
                                           {good, "GET", "containers/json"},
                                           {good, "PUT", "/containers/json"},
                                           {good + std::string(1, '\0') + "x", "GET", "/version"},
                                           {"/" + std::string(200, 'a'), "GET", "/version"}}) {
        auto reply = askEngine(c.socket, c.method, c.target);
        ASSERT_FALSE(reply) << c.method << " " << c.target;
        EXPECT_TRUE(reply.error().message().starts_with("could not talk to the Docker engine at "))
            << reply.error().message();
    }
    EXPECT_TRUE(engine.requests().empty());
}

TEST(EngineApi, AnErrorAnswerReadsAsTheCliShowsIt) {
    struct Case {
        long status;
        std::string body, text;
    };
    for (const auto& c : std::vector<Case>{
             {404, R"({"message":"No such container: abc"})",
              "Error response from daemon: No such container: abc"},
             {500, "plain words\n", "Error response from daemon: plain words"},
             {409, R"({"message":"bad\u001b[2Jname"})", "Error response from daemon: bad\\x1b[2Jname"},
             {503, "", "Error response from daemon: status 503"},
         })
        EXPECT_EQ(engineErrorText(c.status, c.body), c.text);
}

TEST(EngineApi, TheSocketIsTheOneTheCliTalksTo) {
    struct Case {
        std::string answer;
        int status;
        std::optional<std::string> socket;
    };
    for (const auto& c :
         std::vector<Case>{{"unix:///run/user/1000/docker.sock", 0, "/run/user/1000/docker.sock"},
                           {"unix:///var/run/docker.sock\r", 0, "/var/run/docker.sock"},
                           {"tcp://10.0.0.5:2376", 0, std::nullopt},
                           {"ssh://admin@manager", 0, std::nullopt},
                           {"unix://relative.sock", 0, std::nullopt},
                           {"unix:///a\x01b", 0, std::nullopt},
                           {"unix:///" + std::string(200, 'a'), 0, std::nullopt},
                           {"unix:///var/run/docker.sock", 1, std::nullopt}}) {
        test_support::FakePrograms fakes;
        fakes.addRule("docker", "context inspect *", c.status, c.answer);
        EXPECT_EQ(localEngineSocket({}), c.socket) << c.answer;
        ASSERT_EQ(fakes.callsTo("docker").size(), 1u);
        EXPECT_EQ(fakes.callsTo("docker")[0].args,
                  (std::vector<std::string>{"context", "inspect", "--format", "{{.Endpoints.docker.Host}}"}));
    }
    test_support::FakePrograms fakes;
    EXPECT_EQ(localEngineSocket({.name = "wsl:Ubuntu", .fromRecord = false}), std::nullopt);
    EXPECT_TRUE(fakes.calls().empty());
}

TEST(EngineArchive, StreamsTheWholeAnswerInOrder) {
    const std::string tar = pattern(5 * 1024 * 1024 + 17);
    FakeEngine engine([&](const FakeEngine::Request&, int fd) {
        // In uneven chunks, as an engine streaming a tar sends it.
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/x-tar\r\nTransfer-Encoding: chunked\r\n\r\n";
        if (!FakeEngine::send(fd, head)) return;
        for (std::size_t at = 0; at < tar.size();) {
            const std::size_t size = std::min<std::size_t>(tar.size() - at, 1000 + at % 70000);
            char length[32];
            std::snprintf(length, sizeof length, "%zx\r\n", size);
            if (!FakeEngine::send(fd, length + tar.substr(at, size) + "\r\n")) return;
            at += size;
        }
        FakeEngine::send(fd, "0\r\n\r\n");
    });
    auto archive = EngineArchive::open(engine.socketPath(), kId, "/velun-volume", 64 * 1024, 3);
    ASSERT_TRUE(archive) << archive.error().message();
    const Drained drained = drain(**archive);
    EXPECT_EQ(drained.failure, "");
    EXPECT_TRUE(drained.bytes == tar) << drained.bytes.size() << " bytes of " << tar.size();
    ASSERT_EQ(engine.requests().size(), 1u);
    EXPECT_EQ(engine.requests()[0].method, "GET");
    EXPECT_EQ(engine.requests()[0].target, "/containers/" + kId + "/archive?path=/velun-volume");
}

TEST(EngineArchive, AnEngineThatRefusesOrBreaksOffFailsTheRead) {
    struct Case {
        std::string answer;
        std::string failure;
    };
    for (const auto& c :
         std::vector<Case>{{FakeEngine::answer(404, R"({"message":"No such container: abc"})"),
                            "Error response from daemon: No such container: abc"},
                           {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nonly this much",
                            "could not talk to the Docker engine"},
                           {"not http at all\r\n\r\n", "could not talk to the Docker engine"}}) {
        FakeEngine engine([&](const FakeEngine::Request&, int fd) { FakeEngine::send(fd, c.answer); });
        auto archive = EngineArchive::open(engine.socketPath(), kId, "/velun-volume", 4096, 2);
        ASSERT_TRUE(archive) << archive.error().message();
        const Drained drained = drain(**archive);
        EXPECT_TRUE(drained.failure.starts_with(c.failure)) << drained.failure;
        EXPECT_FALSE((*archive)->notConnected());
    }
    test_support::TempDir dir;
    auto nowhere = EngineArchive::open((dir / "none.sock").string(), kId, "/velun-volume", 4096, 2);
    ASSERT_TRUE(nowhere);
    EXPECT_TRUE(drain(**nowhere).failure.starts_with("nothing answered at the Docker engine's socket"));
    EXPECT_TRUE((*nowhere)->notConnected());
}

TEST(EngineArchive, EndsAtOnceWhileTheEngineIsSilent) {
    std::atomic<int> closed{0};  // 1: the client closed the connection, 2: it never did
    FakeEngine engine([&](const FakeEngine::Request&, int fd) {
        FakeEngine::send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
        closed = FakeEngine::waitForClose(fd, 20) ? 1 : 2;
    });
    auto archive = EngineArchive::open(engine.socketPath(), kId, "/velun-volume", 4096, 2);
    ASSERT_TRUE(archive);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    archive->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    for (int i = 0; i < 100 && closed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(closed, 1);
}

TEST(EngineArchive, WhatIsNotAContainerOrAPlainPathIsRefused) {
    for (const auto& [id, path] :
         std::vector<std::pair<std::string, std::string>>{{"ABCDEF0123456789", "/velun-volume"},
                                                          {"abc", "/velun-volume"},
                                                          {kId, "velun-volume"},
                                                          {kId, "/velun volume"},
                                                          {kId, "/x&path=/etc"}})
        EXPECT_FALSE(EngineArchive::open("/nowhere.sock", id, path, 4096, 2)) << id << " " << path;
}

}  // namespace
}  // namespace docker_tests
