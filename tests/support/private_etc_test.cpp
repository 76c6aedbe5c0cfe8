// The private /etc check refuses every way a test could be pointed at the
// machine's own /etc; the positive case is with_private_hosts_test.sh's.
#include "support/private_etc.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace {

// In each field nullopt stands for a variable that is not set at all, while "" stands for one that
// is set but empty; both must be refused.
struct Case {
    const char* what;
    std::optional<std::string> etc;
    std::optional<std::string> hosts;
};

// The last argument of setenv makes it overwrite, so a value left by the row before never carries
// over into the next one.
void setOrUnset(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

TEST(PrivateEtc, RefusedOutsideThePrivateNamespace) {
    test_support::TempDir dir;
    std::filesystem::create_directory(dir / "etc");
    test_support::writeFile(dir / "etc" / "hosts", "127.0.0.1 localhost\n");
    // Names that lead to the real /etc would pass the device and inode comparison, so only
    // resolving links and dots can refuse them.
    std::filesystem::create_directory_symlink("/etc", dir / "link-to-etc");
    // A real directory with a hosts file, so its row gets past the name check and is refused
    // because its inode differs from that of /etc.
    const std::string copy = (dir / "etc").string();

    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt},
        {"only the hosts file set", std::nullopt, copy + "/hosts"},
        {"empty values", "", ""},
        {"the machine's own /etc", "/etc", "/etc/hosts"},
        {"the machine's own /etc through a link", (dir / "link-to-etc").string(),
         (dir / "link-to-etc" / "hosts").string()},
        {"the machine's own /etc spelled with dots", "/tmp/../etc/", "/etc/./hosts"},
        {"a copy that is not mounted over /etc", copy, copy + "/hosts"},
    };
    for (const Case& c : cases) {
        setOrUnset("VELUN_PRIVATE_ETC", c.etc);
        setOrUnset("VELUN_PRIVATE_HOSTS", c.hosts);
        EXPECT_TRUE(test_support::privateEtcProblem().has_value()) << c.what;
    }
    ::unsetenv("VELUN_PRIVATE_ETC");
    ::unsetenv("VELUN_PRIVATE_HOSTS");
}

}  // namespace
