// Whole-file reading and the reasons it gives.
#include "internal/common/whole_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using internal::common::readWholeFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

TEST(ReadWholeFile, ReadsBytesAsTheyAre) {
    TempDir dir;
    std::string content("a\r\n\0b\xff", 6);
    content += std::string(200 * 1024, 'x');  // more than one read
    writeFile(dir / "f", content);
    auto read = readWholeFile((dir / "f").string());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, content);
}

TEST(ReadWholeFile, FailuresNameThePath) {
    TempDir dir;
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {(dir / "missing").string(), "open " + (dir / "missing").string() + ": No such file or directory"},
        {dir.str(), "read " + dir.str() + ": Is a directory"},
    };
    for (const auto& c : cases) {
        auto read = readWholeFile(c.path);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().message(), c.expected);
    }
}

}  // namespace
