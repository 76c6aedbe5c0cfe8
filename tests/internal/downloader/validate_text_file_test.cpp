// The content check of a downloaded file: size floor, the 512-byte window and
// the exact, case-sensitive markers.
#include <gtest/gtest.h>

#include "internal/downloader/detail.hpp"
#include "support/temp_dir.hpp"

namespace {

using internal::downloader::validateTextFile;
using test_support::TempDir;
using test_support::writeFile;

// Writes chosen bytes to a temporary file, runs validateTextFile on it and compares the exact
// error text. The content rules sit in one table, and JudgesContent runs each row in a directory
// of its own. The plain tests after it cover the verbose line, the silence of quiet or failing
// runs, and a file that cannot be opened.
struct ContentCase {
    const char* label;
    std::string content;
    std::string expectedError;  // "" when the file passes
    // Keeps the case label, not a byte dump, in test listings.
    friend void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.label; }
};

class ValidateTextFileTest : public testing::TestWithParam<ContentCase> {};

TEST_P(ValidateTextFileTest, JudgesContent) {
    TempDir dir;
    writeFile(dir / "file", GetParam().content);
    auto result = validateTextFile((dir / "file").string(), false);
    // The branch comes first because error() may be read only from a failed result. In the passing
    // branch the streamed message is evaluated only if the expectation fails.
    if (GetParam().expectedError.empty()) {
        EXPECT_TRUE(result.has_value()) << result.error().message();
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), GetParam().expectedError);
    }
}

// Fills the 512-byte window exactly, so whatever is appended starts at offset 512, the first byte
// outside it.
const std::string kPadding(512, 'x');

// The size floor is ten bytes: KEY=value has nine and fails, and its line feed makes it pass. The
// marker <!DOCTYPE has nine bytes, so after 503 bytes it ends at 512 and is found, while after 504
// its last byte falls outside the window. Rows with two markers fix the order of the checks: HTML,
// then LFS, then not found. The zero bytes need an explicit length, since a plain C string would
// end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateTextFileTest,
    testing::Values(
        ContentCase{"empty", "", "file too small (0 bytes), likely empty or invalid"},
        ContentCase{"nineBytes", "KEY=value", "file too small (9 bytes), likely empty or invalid"},
        ContentCase{"tenBytes", "KEY=value\n", ""},
        ContentCase{"composeFile", "services:\n  web:\n    image: nginx\n", ""},
        ContentCase{"htmlTag", "\n<html><body>Sign in</body></html>\n",
                    "downloaded file appears to be HTML, not a config file"},
        ContentCase{"doctype", "<!DOCTYPE html>\n<head></head>\n",
                    "downloaded file appears to be HTML, not a config file"},
        ContentCase{"markersAreCaseSensitive", "<!doctype html>\n<HTML><BODY>page</BODY></HTML>\n", ""},
        ContentCase{"htmlWithAttributesOnly", "<html lang=\"en\">\n<p>text</p>\n", ""},
        ContentCase{"doctypeAfterWindow", kPadding + "<!DOCTYPE html>", ""},
        ContentCase{"doctypeEndingAtWindowEdge", std::string(503, 'x') + "<!DOCTYPE",
                    "downloaded file appears to be HTML, not a config file"},
        ContentCase{"doctypeCutByWindowEdge", std::string(504, 'x') + "<!DOCTYPE", ""},
        ContentCase{"lfsPage", "This file is stored with Git LFS.\n",
                    "downloaded file is a Git LFS pointer, not the actual file"},
        ContentCase{"lfsPointer",
                    "version https://git-lfs.github.com/spec/v1\n"
                    "oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\n"
                    "size 12345\n",
                    "downloaded file is a Git LFS pointer, not the actual file"},
        ContentCase{"githubNotFound", "404: Not Found", "file not found on server"},
        ContentCase{"htmlBeatsLfs", "Git LFS <html>",
                    "downloaded file appears to be HTML, not a config file"},
        ContentCase{"lfsBeatsNotFound", "404: Not Found Git LFS",
                    "downloaded file is a Git LFS pointer, not the actual file"},
        ContentCase{"binaryZerosBeforeMarker", std::string("\0\0\0\0\0", 5) + "404: Not Found",
                    "file not found on server"}),
    [](const testing::TestParamInfo<ContentCase>& param) { return param.param.label; });

TEST(ValidateTextFile, VerboseNamesTheFileAndItsSize) {
    TempDir dir;
    writeFile(dir / "velun.env", "VELUN_LOG_LEVEL=info\n");
    testing::internal::CaptureStdout();
    // Without a third argument the printed name is the last part of the path, not the whole path.
    ASSERT_TRUE(validateTextFile((dir / "velun.env").string(), true).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File validation passed: velun.env (21 bytes)\n");

    testing::internal::CaptureStdout();
    // The third argument replaces only the name shown; the 21 bytes are still those of velun.env.
    ASSERT_TRUE(validateTextFile((dir / "velun.env").string(), true, "shown.env").has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File validation passed: shown.env (21 bytes)\n");
}

TEST(ValidateTextFile, QuietAndFailingPrintNothing) {
    TempDir dir;
    writeFile(dir / "good", "KEY=value\n");
    writeFile(dir / "bad", "<html>");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(validateTextFile((dir / "good").string(), false).has_value());
    // Verbose is on here, yet nothing may be printed: the success line belongs after the last
    // check. At six bytes this content is also below the size floor.
    EXPECT_FALSE(validateTextFile((dir / "bad").string(), true).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ValidateTextFile, MissingFileFailsWithTheSystemReason) {
    TempDir dir;
    auto result = validateTextFile((dir / "absent").string(), false);
    ASSERT_FALSE(result.has_value());
    // The error gives the full path as passed in, unlike the verbose line, followed by the
    // system's text for a missing file.
    EXPECT_EQ(result.error().message(), "open " + (dir / "absent").string() + ": No such file or directory");
}

}  // namespace
