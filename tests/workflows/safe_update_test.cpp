// The update's order against the running platform, the operator's edits it
// keeps, the images it removes, and the rollback to what it replaced. The
// start of the new release fails in most of these, so they end before the
// system hosts file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "internal/downloader/release_manifest.hpp"
#include "internal/http/sha256.hpp"
#include "support/github_server.hpp"
#include "workflow_fixture.hpp"
#include "workflows/update_images.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;
namespace fs = std::filesystem;
using test_support::readFile;
using test_support::writeFile;

const std::string kOldImage = "sha256:" + std::string(64, 'a');
const std::string kOtherImage = "sha256:" + std::string(64, 'b');

std::string joined(const test_support::FakeCall& call) {
    std::string text;
    for (const auto& arg : call.args) text += (text.empty() ? "" : " ") + arg;
    return text;
}

// Where in the docker calls the first one holding `part` is; -1 when none does.
long positionOf(const std::vector<test_support::FakeCall>& calls, const std::string& part) {
    const auto found =
        std::ranges::find_if(calls, [&](const auto& c) { return joined(c).find(part) != std::string::npos; });
    return found == calls.end() ? -1 : found - calls.begin();
}

class SafeUpdateTest : public GitHubWorkflowTest {
protected:
    std::string backupDir() const { return installDir() + ".backup"; }
    void update() {
        ui.answerNext(true);
        manager.handleUpdate();
        ui.waitForTasks();
    }
    void rollback(bool yes = true) {
        ui.answerNext(yes);
        manager.handleRollback();
        ui.waitForTasks();
    }
};

TEST_F(SafeUpdateTest, TheNewImagesArePulledFromTheStagedFilesBeforeAnythingStops) {
    installed("1.4");
    fakes.addRule("docker", "ps --all --quiet --no-trunc --filter *", 0, "c1");
    fakes.addRule("docker", "inspect --format *", 0, kOldImage + " velun/api:1.4");
    fakes.addRule("docker", "compose* up *", 1);
    update();

    const auto docker = fakes.callsTo("docker");
    const long pull = positionOf(docker, " pull");
    const long down = positionOf(docker, " down");
    ASSERT_GE(pull, 0) << ui.log();
    ASSERT_GE(down, 0);
    EXPECT_LT(pull, down);
    EXPECT_NE(joined(docker[pull]).find(installDir() + ".staging/compose.yaml"), std::string::npos)
        << joined(docker[pull]);
    // The staged files took the installation's place by a rename, environment files with them.
    EXPECT_FALSE(fs::exists(installDir() + ".staging"));
    EXPECT_EQ(readFile(fs::path(installDir()) / ".env"), "OPERATOR_SECRET=kept\n");
    EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"),
              test_support::FakeGitHub::defaultBody("compose.yaml"));
    EXPECT_EQ(readFile(fs::path(backupDir()) / "compose.yaml"), "services: {}\n# the old compose\n");
    EXPECT_TRUE(fs::exists(fs::path(installDir()) / internal::downloader::kManifestFileName));
    // What the previous release ran travels with its files, for a rollback.
    auto noted = workflows::loadImages(backupDir());
    ASSERT_TRUE(noted);
    EXPECT_EQ(*noted, (std::vector<workflows::PlatformImage>{{kOldImage, "velun/api:1.4"}}));
}

TEST_F(SafeUpdateTest, AnEditedDeploymentFileIsKeptBesideTheNewOne) {
    installed("1.4");
    // As downloaded: docker-compose.yml unchanged since, compose.yaml edited since.
    writeFile(fs::path(installDir()) / "docker-compose.yml", "services: {}\n");
    const auto untouched = internal::http::gitBlobShaOfFile(installDir() + "/docker-compose.yml");
    ASSERT_TRUE(untouched);
    ASSERT_TRUE(internal::downloader::SaveManifest(installDir(), {{"compose.yaml", 10, std::string(40, '0')},
                                                                  {"docker-compose.yml", 14, *untouched},
                                                                  {".env", 5, std::string(40, '1')}}));
    fakes.addRule("docker", "compose* up *", 1);
    update();

    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(installDir()))
        if (entry.path().filename().string().find(".local-") != std::string::npos)
            kept.push_back(entry.path().filename().string());
    ASSERT_EQ(kept.size(), 1u) << ui.log();
    EXPECT_TRUE(kept[0].starts_with("compose.yaml.local-")) << kept[0];
    EXPECT_EQ(readFile(fs::path(installDir()) / kept[0]), "services: {}\n# the old compose\n");
    const auto history = ui.history();
    EXPECT_NE(std::ranges::find(history,
                                warning("Your edited compose.yaml is kept beside the new one as " + kept[0])),
              history.end())
        << ui.log();
}

TEST_F(SafeUpdateTest, ImagesInUseOrKeptAreNeverRemoved) {
    const std::string third = "sha256:" + std::string(64, 'c');
    fakes.addRule("docker", "ps --all --quiet --filter ancestor=" + kOldImage, 0, "c0ffee");
    fakes.addRule("docker", "ps --all --quiet --filter ancestor=*", 0);
    const auto removed = workflows::removeUnusedImages(
        {kOldImage, kOtherImage, third, "not-an-id", kOtherImage}, {third}, {}, false);
    EXPECT_EQ(removed, std::vector<std::string>{kOtherImage});
    std::vector<std::string> removals;
    for (const auto& call : fakes.callsTo("docker"))
        if (call.args.size() >= 2 && call.args[0] == "image") removals.push_back(joined(call));
    EXPECT_EQ(removals, std::vector<std::string>{"image rm " + kOtherImage}) << "never --force";
}

TEST_F(SafeUpdateTest, RollbackWithNothingToGoBackToChangesNothing) {
    installed("latest");
    rollback();
    EXPECT_EQ(ui.logLines().back(),
              error("Nothing to roll back to: there is no previous installation at " + backupDir() +
                    " (VELUN was not updated here, or its previous files are gone). Nothing was changed."));
    EXPECT_EQ(ui.dialogs().back().title, "Nothing to Roll Back");
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"), "services: {}\n# the old compose\n");
}

TEST_F(SafeUpdateTest, RollbackPutsThePreviousFilesAndImagesBack) {
    installed("latest");
    // What an update leaves: the previous files beside the new ones, with the images they ran.
    fs::copy(installDir(), backupDir());
    writeFile(fs::path(backupDir()) / "compose.yaml", "services: {}\n# before the update\n");
    writeFile(fs::path(installDir()) / "compose.yaml", test_support::FakeGitHub::defaultBody("compose.yaml"));
    ASSERT_TRUE(workflows::saveImages(backupDir(), {{kOldImage, "velun/api:1.4"}}));

    fakes.clearCalls();
    rollback();
    EXPECT_EQ(ui.dialogs().back().title, "Rollback Complete") << ui.log();
    EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"), "services: {}\n# before the update\n");
    EXPECT_EQ(readFile(fs::path(installDir() + ".rolled-back") / "compose.yaml"),
              test_support::FakeGitHub::defaultBody("compose.yaml"));
    EXPECT_FALSE(fs::exists(backupDir()));
    const auto docker = fakes.callsTo("docker");
    const long down = positionOf(docker, " down");
    const long tag = positionOf(docker, "tag " + kOldImage + " velun/api:1.4");
    const long up = positionOf(docker, " up ");
    ASSERT_GE(down, 0);
    EXPECT_LT(down, tag);
    EXPECT_LT(tag, up);

    // Once back, there is nothing further to go back to.
    fakes.clearCalls();
    rollback();
    EXPECT_EQ(ui.dialogs().back().title, "Nothing to Roll Back");
    EXPECT_TRUE(fakes.calls().empty());
}

}  // namespace
}  // namespace workflow_tests
