// The Swarm manager check and the route's mark, from recorded `docker info` answers.
#include "internal/docker/swarm/swarm.hpp"

#include <gtest/gtest.h>

#include "support/fake_programs.hpp"

namespace internal::docker::swarm {
namespace {

// Held as a std::string so that the table rows can copy it into their error field.
// AsksDockerInfoInJson spells the same message out in full, so a change of wording has to be made
// there too.
const std::string kNotManager(kNotSwarmManagerMessage);

TEST(SwarmManagerCheck, JudgesTheEnginesSwarmState) {
    struct Case {
        std::string info;
        std::string error;  // "" for a manager
    };
    // A manager needs both an active node state and ControlAvailable as a JSON true; the string
    // "true" is not enough. An answer without a Swarm object means "not a manager", while text
    // that is not a JSON object gets its own error, because then nothing is known about the
    // engine.
    const Case cases[] = {
        {R"({"Swarm":{"LocalNodeState":"active","ControlAvailable":true,"Nodes":1}})", ""},
        {R"({"Swarm":{"NodeID":"","LocalNodeState":"inactive","ControlAvailable":false}})", kNotManager},
        {R"({"Swarm":{"LocalNodeState":"active","ControlAvailable":false}})", kNotManager},  // a worker
        {R"({"Swarm":{"LocalNodeState":"locked","ControlAvailable":true}})", kNotManager},
        {R"({"Swarm":{"LocalNodeState":"active","ControlAvailable":"true"}})", kNotManager},
        {R"({"ServerVersion":"20.10"})", kNotManager},
        {"Cannot connect to the Docker daemon",
         "could not read the Swarm state: docker info did not answer with a JSON object"},
    };
    for (const auto& c : cases) {
        auto checked = checkSwarmManagerInfo(c.info);
        // An empty error in the row means success is expected. The error is read only after a
        // failure, since a result that holds a value has none.
        EXPECT_EQ(checked.has_value(), c.error.empty()) << c.info;
        if (!checked) {
            EXPECT_EQ(checked.error().message(), c.error) << c.info;
        }
    }
}

TEST(SwarmManagerCheck, AsksDockerInfoInJson) {
    test_support::FakePrograms fakes;
    // The rule has no wildcard, so it spells out the whole argument list, with the braces passed
    // to docker as they stand.
    fakes.addRule("docker", "info --format {{json .}}", 0,
                  R"({"Swarm":{"LocalNodeState":"inactive","ControlAvailable":false}})");
    auto checked = CheckSwarmManager();
    ASSERT_FALSE(checked.has_value());
    // The text is written out here instead of using kNotManager, so that a change to the constant
    // is noticed.
    EXPECT_EQ(
        checked.error().message(),
        "This Docker engine is not a Swarm manager. Run 'docker swarm init' on it, or point DOCKER_HOST at a "
        "manager.");
    ASSERT_EQ(fakes.callsTo("docker").size(), 1u);
}

TEST(SwarmManagerCheck, AnUnreachableEngineSaysWhy) {
    test_support::FakePrograms fakes;
    // The command fails before there is any answer to parse, so the error must give the exit
    // status and not complain about missing JSON.
    fakes.addRule("docker", "info*", 1);
    auto checked = CheckSwarmManager();
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message(),
              "could not ask the Docker engine for its Swarm state: docker: exit status 1");
}

TEST(SwarmContext, OnlyTheExactMarkSelectsTheRoute) {
    EXPECT_TRUE(isSwarmContext("swarm"));
    // The comparison is exact: another case, a trailing space, or text before or after the mark
    // selects nothing.
    for (const char* other : {"", "native", "Swarm", "swarm ", "wsl:swarm", "swarm:x"})
        EXPECT_FALSE(isSwarmContext(other)) << other;
}

}  // namespace
}  // namespace internal::docker::swarm
