// Finding a program on a PATH value, and keeping the end of a child's standard error.
#include "internal/process/program_search.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "internal/process/child_output.hpp"
#include "support/temp_dir.hpp"

namespace internal::process {
namespace {

using test_support::TempDir;
using test_support::writeFile;

// Two folders on the path: the first holds `tool` without the execute bit, a
// folder named `dir`, and `first`; the second holds an executable `tool`.
class FindProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_ / "a" / "dir");
        std::filesystem::create_directories(root_ / "b");
        writeFile(root_ / "a" / "tool", "#!/bin/sh\n");
        ::chmod((root_ / "a" / "tool").c_str(), 0644);
        makeExecutable(root_ / "a" / "first");
        makeExecutable(root_ / "b" / "tool");
        makeExecutable(root_ / "b" / "first");
    }
    static void makeExecutable(const std::filesystem::path& path) {
        writeFile(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
    }
    std::string at(const std::string& relative) const { return (root_ / relative).string(); }
    TempDir root_;
};

TEST_F(FindProgram, TakesTheFirstExecutableRegularFileOnThePath) {
    const std::string path = at("a") + ":" + at("b");
    EXPECT_EQ(findProgram("first", path), at("a/first"));
    EXPECT_EQ(findProgram("tool", path), at("b/tool"));  // not executable in a: skipped
    EXPECT_EQ(findProgram("dir", path), "");             // a folder is no program
    EXPECT_EQ(findProgram("missing", path), "");
    EXPECT_EQ(findProgram("", path), "");
}

TEST_F(FindProgram, NeverTakesTheCurrentFolderFromAnEmptyEntry) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root_.path() / "b");
    EXPECT_EQ(findProgram("tool", ":" + at("a") + "::"), "");
    EXPECT_EQ(findProgram("tool", at("a") + "::" + at("b")), at("b/tool"));
    std::filesystem::current_path(previous);
}

TEST_F(FindProgram, TakesANameWithASlashAsItIs) {
    EXPECT_EQ(findProgram(at("b/tool"), ""), at("b/tool"));
    EXPECT_EQ(findProgram(at("a/tool"), at("b")), "");
}

TEST(FindProgramDefault, AnEmptyPathSearchesTheSystemFolders) { EXPECT_FALSE(findProgram("sh", "").empty()); }

TEST(ErrorTail, LastLineIsTheLastOneWithText) {
    const struct {
        std::string written;
        std::string expected;
    } cases[] = {
        {"", ""},
        {" \n\r\n\t", ""},
        {"only", "only"},
        {"first\nsecond\n", "second"},
        {"first\n  second \r\n\n  \n", "second"},
        {"Error: no such context\n", "Error: no such context"},
    };
    for (const auto& c : cases) {
        ErrorTail tail;
        tail.append(c.written);
        EXPECT_EQ(tail.lastLine(), c.expected) << "written: " << c.written;
    }
}

TEST(ErrorTail, KeepsTheEndOfAChattyChildWithinBounds) {
    ErrorTail tail(16);
    for (int i = 0; i < 1000; ++i) tail.append("line " + std::to_string(i) + "\n");
    EXPECT_LE(tail.text().size(), 4u * 16u + 16u);
    EXPECT_TRUE(tail.text().ends_with("line 999\n"));
    EXPECT_EQ(tail.lastLine(), "line 999");
    // A line cut into pieces is still whole at the end.
    tail.append("the re");
    tail.append("ason");
    EXPECT_EQ(tail.lastLine(), "the reason");
}

}  // namespace
}  // namespace internal::process
