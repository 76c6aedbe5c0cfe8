// Shared fixture of the docker tests: fake programs on PATH, an installation
// directory inside a working directory, no Docker context in the environment,
// and standard output captured on request.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/docker/environment.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

namespace internal::docker {

class DockerTest : public testing::Test {
protected:
    DockerTest()
        : fakes_({.recordEnv = {"COMPOSE_ANSI", "COMPOSE_PROGRESS", "VELUN_MARKER"}}),
          installDir_((workDir_ / "ZiruRuvez").string()) {
        std::filesystem::create_directories(installDir_);
        unsetDockerContextVariable();
        ::setenv("TMPDIR", scratch_.str().c_str(), 1);
    }
    ~DockerTest() override {
        unsetDockerContextVariable();
        ::unsetenv("TMPDIR");
    }

    void writeRecord(const std::string& json) {
        test_support::writeFile(workDir_ / ".velun-config.json", json);
    }

    // Runs `action` with standard output captured and returns what it printed.
    template <class Action>
    std::string printedBy(Action&& action) {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    std::vector<std::vector<std::string>> argvsOf(const std::string& program) const {
        std::vector<std::vector<std::string>> argvs;
        for (const auto& call : fakes_.callsTo(program)) argvs.push_back(call.args);
        return argvs;
    }

    test_support::FakePrograms fakes_;
    test_support::TempDir workDir_;
    test_support::TempDir scratch_;
    std::string installDir_;
};

using Argvs = std::vector<std::vector<std::string>>;

// A Swarm manager whose stack "velun" has one service, "platform", running
// one task on node-1; Compose cannot resolve the files, so the stack's name
// is the fallback.
inline void answerOneTaskStack(test_support::FakePrograms& fakes) {
    fakes.addRule("docker", "compose *", 1);
    fakes.addRule(
        "docker", "stack services *", 0,
        R"({"Image":"busybox:1","Mode":"replicated","Name":"velun_platform","Ports":"","Replicas":"1/1"})");
    fakes.addRule(
        "docker", "service ps *", 0,
        R"({"CurrentState":"Running 5 seconds ago","DesiredState":"Running","Error":"","Name":"velun_platform.1","Node":"node-1"})");
}

}  // namespace internal::docker
