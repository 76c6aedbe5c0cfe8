// Writing the installation record: the exact bytes, the escapes, and a safe replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "internal/config/config.hpp"
#include "support/temp_dir.hpp"

using internal::config::Config;
using internal::config::LoadConfig;
using internal::config::SaveConfig;
using test_support::modeOf;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

// These tests write a record with `SaveConfig` and look at the bytes, owner and mode it leaves,
// and at what `LoadConfig` reads back. A table of awkward values checks both the written escapes
// and the value that returns. The rest concerns what stood under that name before: an old record,
// another user's file, a link or a directory. A failed save must leave that as it was, while a
// successful one puts a new file in its place.
TEST(SaveConfig, WritesTheExactFormat) {
    TempDir dir;
    ASSERT_TRUE(SaveConfig(dir.str(), {"/w/ZiruRuvez", "velun.local", "10.0.0.5", "latest", "native"}));
    EXPECT_EQ(readFile(dir / ".velun-config.json"),
              "{\n"
              "  \"install_dir\": \"/w/ZiruRuvez\",\n"
              "  \"base_url\": \"velun.local\",\n"
              "  \"ip_address\": \"10.0.0.5\",\n"
              "  \"version\": \"latest\",\n"
              "  \"docker_context\": \"native\"\n"
              "}");
}

// Empty fields are written as empty strings rather than left out, so the file always has all five
// keys.
TEST(SaveConfig, WritesAllKeysOfAnEmptyRecord) {
    TempDir dir;
    ASSERT_TRUE(SaveConfig(dir.str(), {}));
    EXPECT_EQ(readFile(dir / ".velun-config.json"),
              "{\n  \"install_dir\": \"\",\n  \"base_url\": \"\",\n  \"ip_address\": \"\",\n"
              "  \"version\": \"\",\n  \"docker_context\": \"\"\n}");
}

// `readsBack` equals `value` for valid UTF-8. It differs only where bytes had to be replaced,
// since the original bytes cannot be recovered.
struct EscapeCase {
    const char* name;
    std::string value;
    std::string written;    // between the quotes
    std::string readsBack;  // what LoadConfig gives for it
};

// Shows the case by name in test listings instead of its bytes.
void PrintTo(const EscapeCase& row, std::ostream* out) { *out << row.name; }

class SaveConfigEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(SaveConfigEscapes, AndReadsBack) {
    TempDir dir;
    ASSERT_TRUE(SaveConfig(dir.str(), {.BaseURL = GetParam().value}));
    std::string text = readFile(dir / ".velun-config.json");
    // The search includes the key, both quotes and the comma, so extra characters before or after
    // the value would fail it.
    EXPECT_NE(text.find("\"base_url\": \"" + GetParam().written + "\",\n"), std::string::npos) << text;
    auto loaded = LoadConfig(dir.str());
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->BaseURL, GetParam().readsBack);
}

// Each byte that is no part of valid UTF-8 becomes its own U+FFFD: the cut sequence E4 B8 gives
// two, and a surrogate followed by an overlong pair, five bytes in all, gives five. Valid text
// stays unescaped apart from quotes, backslashes, control characters, `&`, `<`, `>` and the two
// Unicode separators; 0x7F is also kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Values, SaveConfigEscapes,
    testing::Values(EscapeCase{"html", "a&b<c>d", "a\\u0026b\\u003cc\\u003ed", "a&b<c>d"},
                    EscapeCase{"separators", "x\u2028y\u2029z", "x\\u2028y\\u2029z", "x\u2028y\u2029z"},
                    EscapeCase{"quote_backslash", "\"q\\", "\\\"q\\\\", "\"q\\"},
                    EscapeCase{"controls", std::string("\n\r\t\b\f\x01\x1f", 7),
                               "\\n\\r\\t\\b\\f\\u0001\\u001f", std::string("\n\r\t\b\f\x01\x1f", 7)},
                    EscapeCase{"utf8_kept", "\u00e9\u4e2d\U0001F600\x7f", "\u00e9\u4e2d\U0001F600\x7f",
                               "\u00e9\u4e2d\U0001F600\x7f"},
                    EscapeCase{"invalid_bytes",
                               "a\xff"
                               "b\xc3",
                               "a\\ufffdb\\ufffd", "a\ufffdb\ufffd"},
                    EscapeCase{"surrogate_and_overlong", "\xed\xa0\x80\xc0\xaf",
                               "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd", "\ufffd\ufffd\ufffd\ufffd\ufffd"},
                    EscapeCase{"truncated_sequence", "\xe4\xb8", "\\ufffd\\ufffd", "\ufffd\ufffd"}),
    [](const auto& row) { return std::string(row.param.name); });

// `Config` has no place for `extra`, so loading drops it and saving cannot bring it back. The key
// in capitals returns in the written form, `install_dir`.
TEST(SaveConfig, DropsUnknownKeysOnResave) {
    TempDir dir;
    writeFile(dir / ".velun-config.json", R"({"INSTALL_DIR":"/i","extra":1,"version":"v"})");
    auto loaded = LoadConfig(dir.str());
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(SaveConfig(dir.str(), *loaded));
    std::string text = readFile(dir / ".velun-config.json");
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_NE(text.find("\"install_dir\": \"/i\""), std::string::npos);
}

// Whatever was there before, the record written is the writer's own: a
// record another user planted, open to everyone, lends it neither owner nor mode.
TEST(SaveConfig, WritesItsOwnFileWhateverWasThereAndLeavesNoTemporaryFile) {
    const struct {
        const char* name;
        uid_t owner;
        mode_t mode;
    } rows[] = {{"own, closed", ::geteuid(), 0600}, {"another user's, open to all", 65534, 0666}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.owner != ::geteuid() && ::geteuid() != 0) continue;  // only root can plant another's file
        TempDir dir;
        const auto record = dir / ".velun-config.json";
        writeFile(record, "old");
        // The owner changes first, while the mode is set last, so the file ends up with exactly
        // the row's mode.
        ASSERT_EQ(::chown(record.c_str(), row.owner, row.owner), 0);
        ASSERT_EQ(::chmod(record.c_str(), row.mode), 0);
        // The umask belongs to the whole process. It is fixed so that the mode can be predicted,
        // and put back before the first assertion, which could leave the test early.
        const mode_t previous = ::umask(022);
        auto saved = SaveConfig(dir.str(), {.Version = "latest"});
        ::umask(previous);
        ASSERT_TRUE(saved) << saved.error().message();
        struct stat status {};
        // `lstat` reports on the entry itself, so a link left under that name could not pass for a
        // regular file with the right mode.
        ASSERT_EQ(::lstat(record.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        EXPECT_EQ(status.st_uid, ::geteuid());
        // One entry means that the record alone remains, with no temporary file beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

// With no earlier record to take a mode from, the result depends on the umask alone; 022 removes
// nothing from 0644.
TEST(SaveConfig, NewRecordGets0644LessTheUmask) {
    TempDir dir;
    mode_t previous = ::umask(022);
    auto saved = SaveConfig(dir.str(), {});
    ::umask(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(modeOf(dir / ".velun-config.json"), 0644u);
}

TEST(SaveConfig, FailureNamesThePathAndLeavesTheOldRecord) {
    TempDir dir;
    // The directory does not exist, so there is nowhere to write, and the error names the record's
    // full path.
    auto saved = SaveConfig((dir / "missing").string(), {});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message().starts_with("failed to write config: ")) << saved.error().message();
    EXPECT_NE(saved.error().message().find((dir / "missing" / ".velun-config.json").string()),
              std::string::npos);

    // A directory with a file inside now holds the record's name. It cannot be replaced by a file,
    // so the save fails and `keep` must survive.
    std::filesystem::create_directory(dir / ".velun-config.json" / "");
    writeFile(dir / ".velun-config.json" / "keep", "x");
    EXPECT_FALSE(SaveConfig(dir.str(), {}));
    EXPECT_EQ(readFile(dir / ".velun-config.json" / "keep"), "x");
}

TEST(SaveConfig, RefusesATextHoldingNulAndKeepsTheOldRecord) {
    using namespace std::string_literals;
    TempDir dir;
    ASSERT_TRUE(SaveConfig(dir.str(), {"/w/ZiruRuvez", "velun.local", "10.0.0.5", "latest", "native"}));
    const std::string before = readFile(dir / ".velun-config.json");
    auto saved =
        SaveConfig(dir.str(), {"/w/ZiruRuvez", "velun.local", "10.0.0.5\0\n6.6.6.6 x"s, "latest", ""});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "failed to marshal config: field \"ip_address\" holds a NUL byte");
    // The refusal comes before the file is touched, so the earlier record is still there byte for
    // byte.
    EXPECT_EQ(readFile(dir / ".velun-config.json"), before);
}

// A working directory others may write to must not let them point the record
// at a file of their choosing: the link is replaced, its target left alone.
TEST(SaveConfig, ReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    writeFile(dir / "victim", "precious\n");
    std::filesystem::create_symlink(dir / "victim", dir / ".velun-config.json");
    ASSERT_TRUE(SaveConfig(dir.str(), {.Version = "latest"}));
    // `is_symlink` looks at the entry and not at what it leads to, so this shows that the link
    // itself is gone.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / ".velun-config.json"));
    EXPECT_EQ(readFile(dir / "victim"), "precious\n");
    EXPECT_EQ(LoadConfig(dir.str())->Version, "latest");
}

}  // namespace
