// Finding and loading the download module, and the errors of a module that
// cannot be used.
#include "internal/http/loader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

namespace {

using internal::http::downloadModule;
using internal::http::installedModulePath;
using internal::http::loadModule;

TEST(DownloadModule, IsFoundBesideTheProgramAndSetUp) {
    // The tests sit in the build tree where the programs sit once installed.
    EXPECT_EQ(installedModulePath(), VELUN_BUILT_MODULE);
    auto module = downloadModule();
    ASSERT_TRUE(module.has_value()) << module.error().message();
    EXPECT_EQ((*module)->abiVersion, kVelunDownloadModuleAbi);
    auto again = downloadModule();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *module);
}

TEST(DownloadModule, OneThatCannotBeUsedIsAnErrorValue) {
    test_support::TempDir dir;
    const std::string text = (dir / "velun-download.so").string();
    // Longer than an ELF header, so that it is read as one and refused.
    test_support::writeFile(text, std::string(200, 'x'));
    const std::string missing = (dir / "missing.so").string();
    const std::string other = VELUN_OTHER_VERSION_MODULE;
    const std::string noEntry = VELUN_NO_ENTRY_MODULE;
    const struct {
        std::string path;
        std::string expected;  // the whole text, or what follows the path
    } cases[] = {
        {missing, missing + ": cannot open shared object file: No such file or directory"},
        {text, text + ": invalid ELF header"},
        {"velun-download.so", "\"velun-download.so\" is not an absolute path"},
        {other, other + " is of version " + std::to_string(kVelunDownloadModuleAbi + 1) +
                    ", this program needs version " + std::to_string(kVelunDownloadModuleAbi)},
        {noEntry, noEntry + " has no entry velun_download_module"},
    };
    for (const auto& c : cases) {
        auto module = loadModule(c.path);
        ASSERT_FALSE(module.has_value()) << c.path;
        EXPECT_EQ(module.error().message(), "could not load the download module: " + c.expected) << c.path;
    }
}

}  // namespace
