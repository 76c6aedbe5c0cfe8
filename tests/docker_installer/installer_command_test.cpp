// The installer helper's command: what it refuses before anything runs, and
// the root steps on a script that is the expected one, run from a copy only
// its owner may enter.
#include "docker_installer/installer_command.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/common/output_stream.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

namespace docker_installer {
namespace {

namespace fs = std::filesystem;

// The script leaves a mark where it ran, so a refusal can show it did not.
const std::string kScript = "echo installing docker; : > \"${0%/*}/ran\"\n";
const std::string kScriptSha256 = "8f3b7e6c471de9f98c4da0f06124beee108aa3f25ddb07154a4baae856baffaa";

class InstallerTest : public testing::Test {
protected:
    InstallerTest() { test_support::writeFile(script_, kScript); }

    int run(const std::vector<std::string>& arguments, const std::string& expected, const std::string& user) {
        internal::common::ScopedOutputListener listener(
            [&](internal::common::Channel, std::string_view text) { printed_ += text; },
            internal::common::ScopedOutputListener::Standard::Replace);
        return runInstallerCommand(arguments,
                                   {.expectedSha256 = expected, .user = user, .scratchDir = scratch_.str()});
    }

    // The copies the command made, each in a directory of its own.
    std::vector<fs::path> copies() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(scratch_.path())) found.push_back(entry.path());
        return found;
    }

    test_support::FakePrograms fakes_{{.programs = {"usermod", "systemctl"}}};
    test_support::TempDir dir_;
    test_support::TempDir scratch_;
    fs::path script_ = dir_ / "get-docker.sh";
    std::string printed_;
};

TEST_F(InstallerTest, RunsACopyOfTheCheckedScriptThenTheGroupAndServiceSteps) {
    // An upper-case expected digest is the same digest.
    std::string upper = kScriptSha256;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(run({script_.string()}, upper, "alice"), kDone) << printed_;

    const auto made = copies();
    ASSERT_EQ(made.size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(made[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(test_support::readFile(made[0] / "get-docker.sh"), kScript);
    EXPECT_TRUE(fs::exists(made[0] / "ran")) << "the copy ran, not the caller's file";
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
    ASSERT_EQ(fakes_.calls().size(), 2u);
    EXPECT_EQ(fakes_.calls()[0].name, "usermod");
    EXPECT_EQ(fakes_.calls()[0].args, (std::vector<std::string>{"-aG", "docker", "alice"}));
    EXPECT_EQ(fakes_.calls()[1].name, "systemctl");
    EXPECT_EQ(fakes_.calls()[1].args, (std::vector<std::string>{"start", "docker"}));
    EXPECT_NE(printed_.find("installing docker\n✓ Docker installed\n"), std::string::npos) << printed_;
    EXPECT_NE(printed_.find("✓ User added to docker group\n"), std::string::npos);
    EXPECT_NE(printed_.find("✓ Docker service started\n"), std::string::npos);
}

TEST_F(InstallerTest, WithoutAUserFromPkexecTheGroupStepIsLeftOut) {
    EXPECT_EQ(run({"--verbose", script_.string()}, kScriptSha256, ""), kDone) << printed_;
    ASSERT_EQ(fakes_.calls().size(), 1u);
    EXPECT_EQ(fakes_.calls()[0].name, "systemctl");
    EXPECT_NE(printed_.find("no user to add to the docker group"), std::string::npos);
}

// Whatever is refused runs nothing and copies nothing.
TEST_F(InstallerTest, RefusesAnythingButOneCheckedScript) {
    fs::create_symlink(script_, dir_ / "link.sh");
    test_support::writeFile(dir_ / "large.sh", std::string(kScriptMaxBytes + 1, '#'));
    test_support::writeFile(dir_ / "other.sh", kScript + "echo and more\n");
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"--verbose"},
        {"get-docker.sh"},
        {script_.string(), script_.string()},
        {"--quiet", script_.string()},
        {(dir_ / "missing.sh").string()},
        {dir_.str()},
        {(dir_ / "link.sh").string()},
        {(dir_ / "large.sh").string()},
        {(dir_ / "other.sh").string()},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.empty() ? std::string("(none)") : arguments.back());
        printed_.clear();
        EXPECT_EQ(run(arguments, kScriptSha256, "alice"), kRefused);
        EXPECT_NE(printed_.find("velun-docker-installer: "), std::string::npos);
    }
    EXPECT_NE(printed_.find("does not have the expected SHA-256 digest"), std::string::npos) << printed_;
    EXPECT_TRUE(copies().empty());
    EXPECT_TRUE(fakes_.calls().empty());
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

}  // namespace
}  // namespace docker_installer
