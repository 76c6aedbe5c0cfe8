// A child read by readProcessOutput with standard input of our giving, and
// the cap on what it may write.
#include <gtest/gtest.h>

#include "internal/process/process.hpp"
#include "support/fake_programs.hpp"

namespace internal::process {
namespace {

using test_support::FakePrograms;

TEST(ProcessInput, TheChildReadsTheWholeInputWhileWeReadItsOutput) {
    FakePrograms fakes;
    // More than a pipe buffer each way, so that writing and reading must overlap.
    const std::string input(300000, 'x');
    auto read = readProcessOutput({.argv = {"cat"}}, input);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, input);
}

TEST(ProcessInput, AChildThatStopsReadingDoesNotHurtUs) {
    FakePrograms fakes;
    EXPECT_TRUE(readProcessOutput({.argv = {"true"}}, std::string(1 << 20, 'y')).has_value());
}

TEST(ProcessInput, AChildThatWritesTooMuchIsStopped) {
    FakePrograms fakes;
    auto read = readProcessOutput({.argv = {"bash", "-c", "while :; do echo aaaaaaaaaaaaaaaaaaaaaaaa; done"}},
                                  {}, 4096);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), "bash wrote more than 4096 bytes; stopped it");
}

}  // namespace
}  // namespace internal::process
