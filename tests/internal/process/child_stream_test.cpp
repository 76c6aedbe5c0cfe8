// A child streamed through one pipe for as long as it runs, in either direction,
// and how its failures read.
#include "internal/process/child_stream.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/common/environment.hpp"
#include "support/temp_dir.hpp"

namespace internal::process {
namespace {

using test_support::TempDir;

std::string readAll(ChildStream& child) {
    std::string all;
    for (;;) {
        auto got = child.read(4096);
        EXPECT_TRUE(got.has_value()) << got.error().message();
        if (!got || got->empty()) return all;
        all.append(*got);
    }
}

TEST(ChildStream, ReadsMoreThanAPipeHoldsAndEndsCleanly) {
    auto child =
        ChildStream::start({"head", "-c", "3000000", "/dev/zero"}, ChildStream::Direction::ReadOutput);
    ASSERT_TRUE(child.has_value()) << child.error().message();
    EXPECT_EQ(readAll(*child).size(), 3000000u);
    EXPECT_TRUE(child->finish().has_value());
}

TEST(ChildStream, WritesEverythingToTheChildsInput) {
    TempDir dir;
    const std::string file = dir.str() + "/copy";
    auto child = ChildStream::start({"sh", "-c", "cat > \"$0\"", file}, ChildStream::Direction::WriteInput);
    ASSERT_TRUE(child.has_value()) << child.error().message();
    const std::string data(2000000, 'v');
    ASSERT_TRUE(child->write(data).has_value());
    ASSERT_TRUE(child->finish().has_value());
    std::ifstream in(file);
    std::stringstream copy;
    copy << in.rdbuf();
    EXPECT_EQ(copy.str(), data);
}

// A child that stops reading fails our write with its own reason rather than
// ending us with SIGPIPE, and what it said is shown escaped and without
// DOCKER_HOST's password.
TEST(ChildStream, AChildThatStopsReadingFailsTheWriteWithItsLastWordsMasked) {
    common::setEnvironmentVariable("DOCKER_HOST", "ssh://user:sec/ret@manager.example.org");
    auto child = ChildStream::start(
        {"sh", "-c", "echo first >&2; printf 'cannot reach %s\\033[2J\\n\\n' \"$DOCKER_HOST\" >&2; exit 3"},
        ChildStream::Direction::WriteInput);
    ASSERT_TRUE(child.has_value()) << child.error().message();
    auto written = child->write(std::string(4 << 20, 'x'));
    ::unsetenv("DOCKER_HOST");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(),
              "sh failed with exit status 3: cannot reach ssh://user@manager.example.org\\x1b[2J");
}

TEST(ChildStream, RefusesWhatWouldReachTheChildCutShort) {
    for (const auto& argv :
         {std::vector<std::string>{}, std::vector<std::string>{"cat", std::string("a\0b", 3)}}) {
        auto child = ChildStream::start(argv, ChildStream::Direction::ReadOutput);
        EXPECT_FALSE(child.has_value());
    }
    auto missing = ChildStream::start({"velun-no-such-program"}, ChildStream::Direction::ReadOutput);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "could not start velun-no-such-program: No such file or directory");
}

}  // namespace
}  // namespace internal::process
