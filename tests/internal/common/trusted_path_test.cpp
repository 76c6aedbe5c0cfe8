// Which owners, modes and links the trust check lets through, and what its
// refusal says. Run as root, with uid 65534 ("nobody") as the other user.
#include "internal/common/trusted_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/temp_dir.hpp"

using internal::common::checkTrustedPath;
using internal::common::LinkRule;
using internal::common::TrustedOwners;

namespace {

namespace fs = std::filesystem;
// These tests give a scratch path a chosen owner, group, mode and kind, then ask
// `checkTrustedPath` whether it passes. Each row carries a function that builds the thing, the
// link rule, the owners accepted beside root and the refusal expected, and one parameterised test
// runs them all. A second test sets the sudo and pkexec variables and reads back the list of
// accepted owners. Both need root, since they give files away or rely on variables that count only
// for root, and skip otherwise.
constexpr uid_t kOther = 65534;

// `lchown` changes a link itself, while `chmod` would follow it and alter the target. A link
// therefore gets only its owner, and the mode passed for it is ignored.
void own(const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    if (!fs::is_symlink(path)) ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct TrustCase {
    const char* name;
    // Makes the thing at `path` (a scratch directory holds it); `scratch` for other files.
    std::function<void(const fs::path& path, const fs::path& scratch)> make;
    // With `Refuse` a link fails whoever owns it; with `Follow` both the link's owner and the
    // target count.
    LinkRule links;
    std::vector<uid_t> trusted;  // beside root
    const char* refusal;         // nullptr: passes; else the text after "<path>: "
};
void PrintTo(const TrustCase& row, std::ostream* os) { *os << row.name; }

// The mode is set by `chmod` after creation, because the umask would trim it: under 022 a plain
// creation could not give 0777.
auto directory(uid_t uid, gid_t gid, mode_t mode) {
    return [=](const fs::path& path, const fs::path&) {
        fs::create_directory(path);
        own(path, uid, gid, mode);
    };
}

// The target is finished before the link is made, and each gets its own owner, so a row can make
// just one of the two foreign.
auto linkTo(uid_t linkOwner, uid_t targetOwner, mode_t targetMode) {
    return [=](const fs::path& path, const fs::path& scratch) {
        fs::create_directory(scratch / "target");
        own(scratch / "target", targetOwner, targetOwner, targetMode);
        fs::create_directory_symlink(scratch / "target", path);
        own(path, linkOwner, linkOwner, 0);
    };
}

// Neighbouring rows differ in little, to pin down one rule: mode 0775 passes with group 0 and
// fails with group 65534, though root owns both.
const TrustCase kCases[] = {
    {"Missing", [](const fs::path&, const fs::path&) {}, LinkRule::Refuse, {}, nullptr},
    {"RootsOwn", directory(0, 0, 0755), LinkRule::Refuse, {}, nullptr},
    {"OthersFolder",
     directory(kOther, kOther, 0755),
     LinkRule::Refuse,
     {},
     "its owner is not root (owner nobody, uid 65534, mode 0755)"},
    {"OthersFolderRootActsFor", directory(kOther, kOther, 0700), LinkRule::Refuse, {kOther}, nullptr},
    {"WritableByAll",
     directory(0, 0, 0777),
     LinkRule::Refuse,
     {},
     "other users may write to it (owner root, uid 0, mode 0777)"},
    {"StickyButWritableByAll",
     directory(0, 0, 01777),
     LinkRule::Refuse,
     {},
     "other users may write to it (owner root, uid 0, mode 1777)"},
    {"WritableByAnotherGroup",
     directory(0, kOther, 0775),
     LinkRule::Refuse,
     {},
     "its group may write to it (owner root, uid 0, mode 0775)"},
    {"WritableByOwnersPrivateGroup", directory(0, 0, 0775), LinkRule::Refuse, {}, nullptr},
    // nobody's primary group "nogroup" lists no members, yet other system users have it as theirs.
    {"WritableBySharedPrimaryGroup",
     directory(kOther, kOther, 0775),
     LinkRule::Refuse,
     {kOther},
     "its group may write to it (owner nobody, uid 65534, mode 0775)"},
    {"OthersFile",
     [](const fs::path& path, const fs::path&) {
         // This file has both a foreign owner and mode 0666. The expected text names the owner, so
         // that reason is reported before the open mode.
         test_support::writeFile(path, "{}");
         own(path, kOther, kOther, 0666);
     },
     LinkRule::Refuse,
     {},
     "its owner is not root (owner nobody, uid 65534, mode 0666)"},
    {"LinkRefused", linkTo(0, 0, 0755), LinkRule::Refuse, {}, "it is a symbolic link"},
    {"LinkFollowedToRootsOwn", linkTo(0, 0, 0755), LinkRule::Follow, {}, nullptr},
    {"LinkFollowedToOthersFolder",
     linkTo(0, kOther, 0755),
     LinkRule::Follow,
     {},
     "its owner is not root (owner nobody, uid 65534, mode 0755)"},
    {"LinkOfOthersToRootsOwn",
     linkTo(kOther, 0, 0755),
     LinkRule::Follow,
     {},
     "it is a symbolic link whose owner is not root"},
    {"DanglingLinkFollowed",
     [](const fs::path& path, const fs::path& scratch) {
         // Nothing creates `gone`, so the link leads nowhere. As root owns the link, it passes
         // just as a missing path does.
         fs::create_directory_symlink(scratch / "gone", path);
     },
     LinkRule::Follow,
     {},
     nullptr},
};

class TrustedPathTest : public testing::TestWithParam<TrustCase> {};

TEST_P(TrustedPathTest, PassesOrNamesPathOwnerAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const auto& c = GetParam();
    test_support::TempDir dir;
    const fs::path path = dir.path() / "place";
    c.make(path, dir.path());
    // Root heads the list in every row; the row's own uids are added after it.
    TrustedOwners owners{{0}};
    owners.uids.insert(owners.uids.end(), c.trusted.begin(), c.trusted.end());

    auto checked = checkTrustedPath("working directory", path.string(), c.links, owners);
    if (c.refusal == nullptr) {
        EXPECT_TRUE(checked) << checked.error().message();
        return;
    }
    ASSERT_FALSE(checked);
    const std::string expected = "unsafe working directory " + path.string() + ": " + c.refusal;
    // Only the start is compared, so the message may go on after the reason.
    EXPECT_TRUE(checked.error().message().starts_with(expected)) << checked.error().message();
}

INSTANTIATE_TEST_SUITE_P(Places, TrustedPathTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The whole list is compared, root first and without repeats: "1000" in both variables gives {0,
// 1000}, and "0" adds nothing. A trailing space, a sign or an empty text makes a value count for
// nothing.
TEST(TrustedOwners, RootTrustsTheUserItActsForAndOnlyANumber) {
    if (::geteuid() != 0) GTEST_SKIP() << "the variables count only for root";
    struct Row {
        const char* sudo;
        const char* pkexec;
        std::vector<uid_t> uids;
    } rows[] = {
        {nullptr, nullptr, {0}},
        {"1000", nullptr, {0, 1000}},
        {nullptr, "1001", {0, 1001}},
        {"1000", "1000", {0, 1000}},
        {"0", nullptr, {0}},
        {"1000 ", nullptr, {0}},
        {"-1", "x", {0}},
        {"", nullptr, {0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.sudo ? row.sudo : "-") + "/" + (row.pkexec ? row.pkexec : "-"));
        // A null pointer removes the variable, while "" leaves it set but empty; the two are
        // separate rows.
        row.sudo ? ::setenv("SUDO_UID", row.sudo, 1) : ::unsetenv("SUDO_UID");
        row.pkexec ? ::setenv("PKEXEC_UID", row.pkexec, 1) : ::unsetenv("PKEXEC_UID");
        EXPECT_EQ(TrustedOwners::ofThisProcess().uids, row.uids);
    }
    ::unsetenv("SUDO_UID");
    ::unsetenv("PKEXEC_UID");
}

}  // namespace
