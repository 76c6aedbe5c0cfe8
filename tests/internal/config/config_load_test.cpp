// Reading the installation record: which files load, into what, and how the rest fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "internal/config/config.hpp"
#include "internal/config/update_journal.hpp"
#include "support/temp_dir.hpp"

using internal::config::Config;
using internal::config::LoadConfig;
using internal::config::LoadUpdateJournal;
using test_support::TempDir;
using test_support::writeFile;

namespace {

// These tests plant a record in a scratch directory, load it and compare either the resulting
// `Config` or the error. Two tables drive the parsing: one of texts that load, one of texts that
// are refused with a wrapped cause. Further tests cover records that cannot be read at all:
// missing, a directory, a FIFO, a device or too large. The update's note beside the record gets
// the same treatment, with the added rules that it is not read through a link and that its content
// stays out of the error.
struct LoadCase {
    const char* name;
    const char* text;
    Config expected;
};

// Shows the case by name in test listings instead of its bytes.
void PrintTo(const LoadCase& row, std::ostream* out) { *out << row.name; }

class LoadConfigReads : public testing::TestWithParam<LoadCase> {};

// Whole records are compared, so a value that lands in the wrong field fails as surely as one that
// is lost.
TEST_P(LoadConfigReads, IntoTheRecord) {
    TempDir dir;
    writeFile(dir / ".velun-config.json", GetParam().text);
    auto loaded = LoadConfig(dir.str());
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, GetParam().expected);
}

// The expected braces fill `Config` by position: install directory, base URL, IP address, version,
// Docker context. Keys match in any case, but the exact spelling wins when both are present. A
// null assigns nothing: `VERSION` first gives "caps", and the later null under `version` leaves it
// there.
INSTANTIATE_TEST_SUITE_P(
    Records, LoadConfigReads,
    testing::Values(
        LoadCase{"written_form",
                 "{\n  \"install_dir\": \"/w/ZiruRuvez\",\n  \"base_url\": \"velun.local\",\n"
                 "  \"ip_address\": \"10.0.0.5\",\n  \"version\": \"latest\",\n  \"docker_context\": "
                 "\"native\"\n}",
                 {"/w/ZiruRuvez", "velun.local", "10.0.0.5", "latest", "native"}},
        LoadCase{"other_order_and_extra_keys",
                 R"({"version":"v2","extra":[1,{"x":true}],"docker_context":"wsl:Ubuntu","install_dir":"/i",)"
                 R"("base_url":"b","ip_address":"1.2.3.4","comment":7})",
                 {"/i", "b", "1.2.3.4", "v2", "wsl:Ubuntu"}},
        LoadCase{"key_in_capitals", R"({"INSTALL_DIR":"/caps","Base_Url":"b"})", {"/caps", "b", "", "", ""}},
        LoadCase{"exact_key_preferred_over_case_variant",
                 R"({"install_dir":"exact","INSTALL_DIR":"caps"})",
                 {"exact", "", "", "", ""}},
        LoadCase{"missing_docker_context",
                 R"({"install_dir":"/i","version":"latest"})",
                 {"/i", "", "", "latest", ""}},
        LoadCase{"null_leaves_field_empty",
                 R"({"install_dir":null,"version":"latest"})",
                 {"", "", "", "latest", ""}},
        LoadCase{"null_under_exact_key_keeps_case_variant_text",
                 R"({"VERSION":"caps","version":null})",
                 {"", "", "", "caps", ""}},
        LoadCase{"only_null", "null", {}},
        LoadCase{"white_space_around", " \n\t{\"version\":\"x\"}\r\n ", {"", "", "", "x", ""}},
        LoadCase{
            "escapes_decoded", R"({"base_url":"a\u0026b\u003c\u2028"})", {"", "a&b<\u2028", "", "", ""}}),
    [](const auto& row) { return std::string(row.param.name); });

// `messageStart` is only a prefix. Rows where the parser itself gives up stop at "failed to
// unmarshal config: ", so they do not depend on its wording.
struct FailCase {
    const char* name;
    const char* text;
    const char* messageStart;
};

// Shows the case by name in test listings instead of its bytes.
void PrintTo(const FailCase& row, std::ostream* out) { *out << row.name; }

class LoadConfigRefuses : public testing::TestWithParam<FailCase> {};

// Beyond the message, the error must keep the underlying one as its cause, with a text of its own.
TEST_P(LoadConfigRefuses, WithUnmarshalError) {
    TempDir dir;
    writeFile(dir / ".velun-config.json", GetParam().text);
    auto loaded = LoadConfig(dir.str());
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with(GetParam().messageStart)) << loaded.error().message();
    ASSERT_NE(loaded.error().cause(), nullptr);
    EXPECT_FALSE(loaded.error().cause()->message().empty());
}

// In the NUL rows the raw strings hold the six characters of the escape, not a zero byte, so the
// text reaches the file whole through a `const char*`; the NUL appears only once the JSON is
// decoded. The last row writes `Install_Dir`, yet the error names the field as `install_dir`.
INSTANTIATE_TEST_SUITE_P(
    Records, LoadConfigRefuses,
    testing::Values(
        FailCase{"empty_file", "", "failed to unmarshal config: "},
        FailCase{"number_version", R"({"install_dir":"/i","version":2})",
                 "failed to unmarshal config: cannot unmarshal number into field \"version\""},
        FailCase{"bool_in_capital_key", R"({"DOCKER_CONTEXT":true})",
                 "failed to unmarshal config: cannot unmarshal boolean"},
        FailCase{"object_value", R"({"base_url":{}})", "failed to unmarshal config: cannot unmarshal object"},
        FailCase{"array_at_top", R"(["a"])", "failed to unmarshal config: cannot unmarshal array"},
        FailCase{"string_at_top", R"("a")", "failed to unmarshal config: cannot unmarshal string"},
        FailCase{"trailing_text", R"({"version":"x"} x)", "failed to unmarshal config: "},
        FailCase{"two_values", R"({} {})", "failed to unmarshal config: "},
        FailCase{"malformed", R"({"version":)", "failed to unmarshal config: "},
        FailCase{"byte_order_mark", "\xEF\xBB\xBF{\"version\":\"x\"}", "failed to unmarshal config: "},
        // A NUL would cut the text short at the system call, after the checks saw it whole.
        FailCase{"nul_install_dir", R"({"install_dir":"/victim\u0000/ZiruRuvez"})",
                 "failed to unmarshal config: field \"install_dir\" holds a NUL byte"},
        FailCase{"nul_base_url", R"({"base_url":"a.test\u0000"})",
                 "failed to unmarshal config: field \"base_url\" holds a NUL byte"},
        FailCase{"nul_ip_address",
                 R"({"ip_address":"127.0.0.1\u0000\n# VELUN END\n6.6.6.6 bank.example.com"})",
                 "failed to unmarshal config: field \"ip_address\" holds a NUL byte"},
        FailCase{"nul_version", R"({"version":"\u0000"})",
                 "failed to unmarshal config: field \"version\" holds a NUL byte"},
        FailCase{"nul_docker_context", R"({"docker_context":"wsl:x\u0000"})",
                 "failed to unmarshal config: field \"docker_context\" holds a NUL byte"},
        FailCase{"nul_in_case_variant", R"({"Install_Dir":"/v\u0000/ZiruRuvez"})",
                 "failed to unmarshal config: field \"install_dir\" holds a NUL byte"}),
    [](const auto& row) { return std::string(row.param.name); });

// The prefix tells a record that cannot be read from one that cannot be parsed, and the path says
// which file was tried.
TEST(LoadConfig, MissingFileIsAReadError) {
    TempDir dir;
    auto loaded = LoadConfig(dir.str());
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("failed to read config: ")) << loaded.error().message();
    EXPECT_NE(loaded.error().message().find((dir / ".velun-config.json").string()), std::string::npos);
}

TEST(LoadConfig, DirectoryOfThatNameIsAReadError) {
    TempDir dir;
    // The name exists here, so a mere test for existence would let it through; the failure must
    // still carry the read prefix.
    std::filesystem::create_directory(dir / ".velun-config.json");
    auto loaded = LoadConfig(dir.str());
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("failed to read config: ")) << loaded.error().message();
}

// The record (and the update's note) is outside input: a FIFO must not hang the start, a device or a
// huge file must not fill memory.
TEST(LoadConfig, RefusesWhatIsNotASmallRegularFile) {
    TempDir dir;
    // `plant` runs twice for each row, first under the record's name and then under the note's, so
    // it must work for any path. The "huge" text is 1048576 letters plus 14 characters of JSON
    // around them, 1048590 bytes in all, and so just past the limit.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        std::string reason;
        std::string noteReason;  // the note is never read through a link
    } cases[] = {
        {"fifo", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, " is not a regular file",
         " is not a regular file"},
        {"zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
         " is not a regular file", ": Too many levels of symbolic links"},
        {"huge",
         [](const auto& p) { writeFile(p, "{\"version\":\"" + std::string(1024 * 1024, 'x') + "\"}"); },
         " is larger than 1048576 bytes", " is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row works in a subdirectory of its own, so that what one row plants is not in the
        // way of the next.
        const auto work = dir / c.name;
        std::filesystem::create_directories(work);
        c.plant(work / ".velun-config.json");
        auto loaded = LoadConfig(work.string());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(),
                  "failed to read config: " + (work / ".velun-config.json").string() + c.reason);
        // The update's note beside it is read by the same rules.
        c.plant(work / ".velun-update.json");
        auto note = LoadUpdateJournal(work.string());
        ASSERT_FALSE(note);
        const std::string notePath = (work / ".velun-update.json").string();
        // The link to the device is where the two readers part. The record's link is followed and
        // its target found not to be a regular file; the note's link already fails at opening,
        // hence the extra "open " before the path. The other two rows fail alike for both.
        EXPECT_EQ(note.error().message(),
                  "failed to read update note: " +
                      (c.name == std::string("zero") ? "open " + notePath : notePath) + c.noteReason);
    }
}

// A note that is no note (a link planted to a file only root may read, or
// text that is no note of ours) is refused without a word of its content.
TEST(LoadUpdateJournal, NeverFollowsALinkNorQuotesTheContent) {
    // Each text planted in this test contains the word "secret", so a single search of the message
    // at the end covers all the rows.
    const std::string secret = "root:$6$secret-hash:19000:0:99999:7:::";
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& note, const std::filesystem::path& secretFile)> plant;
    } cases[] = {
        {"link to a note-like file",
         [](const auto& note, const auto& secretFile) {
             // This overwrites the file written before `plant` with text shaped like a note, so
             // that a refusal here comes from the link and not from a failure to parse.
             writeFile(secretFile, R"({"stage":"download","install_dir":"/secret/ZiruRuvez"})");
             std::filesystem::create_symlink(secretFile, note);
         }},
        {"link to another file",
         [](const auto& note, const auto& secretFile) { std::filesystem::create_symlink(secretFile, note); }},
        {"text that is no note", [&](const auto& note, const auto&) { writeFile(note, secret); }},
        {"unknown stage",
         [](const auto& note, const auto&) { writeFile(note, R"({"stage":"secret-hash"})"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "shadow", secret);
        // Two rows use the second path as a link's target; the other two ignore it and write the
        // note itself.
        c.plant(dir / ".velun-update.json", dir / "shadow");
        auto note = LoadUpdateJournal(dir.str());
        ASSERT_FALSE(note);
        EXPECT_TRUE(note.error().message().starts_with("failed to read update note: "))
            << note.error().message();
        // The search covers the whole message, paths included, so neither the scratch directory
        // nor the planted file may have "secret" in its name.
        EXPECT_EQ(note.error().message().find("secret"), std::string::npos) << note.error().message();
    }
}

}  // namespace
