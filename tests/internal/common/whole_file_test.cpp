// Whole-file reading and the reasons it gives.
#include "internal/common/whole_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

using internal::common::readRegularFile;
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

// The buffer grows with what the file turns out to hold, up to the limit and
// not a byte past it, whatever size the file claims.
TEST(ReadRegularFile, ReadsUpToTheLimit) {
    TempDir dir;
    constexpr size_t kLimit = 300 * 1024;
    for (size_t size : {size_t{0}, size_t{1}, size_t{70 * 1024}, kLimit}) {
        const std::string content(size, 'h');
        writeFile(dir / "f", content);
        auto read = readRegularFile((dir / "f").string(), kLimit);
        ASSERT_TRUE(read) << size << ": " << read.error().message();
        EXPECT_EQ(*read, content);
    }
    writeFile(dir / "f", std::string(kLimit + 1, 'h'));
    auto read = readRegularFile((dir / "f").string(), kLimit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(),
              (dir / "f").string() + " is larger than " + std::to_string(kLimit) + " bytes");

    // Files under /proc claim no size at all.
    if (::access("/proc/self/status", R_OK) == 0) {
        auto status = readRegularFile("/proc/self/status", kLimit);
        ASSERT_TRUE(status) << status.error().message();
        EXPECT_NE(status->find("Name:"), std::string::npos);
    }
}

}  // namespace
