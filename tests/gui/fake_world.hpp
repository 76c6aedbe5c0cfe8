// The outside world of an end-to-end window test: a home with a working
// directory, fake docker/wsl/browser programs on PATH and the fake GitHub.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "internal/config/config.hpp"
#include "support/fake_programs.hpp"
#include "support/github_server.hpp"
#include "support/temp_dir.hpp"
#include "window_fixture.hpp"

namespace gui_tests {

class FakeWorld {
public:
    FakeWorld();

    std::string workDir() const { return (home / "VELUN").string(); }
    std::string installDir() const { return (home / "VELUN" / "ZiruRuvez").string(); }

    // An installation on disk (the deployment files and the record), as the
    // window finds it at start.
    internal::config::Config install(const std::string& version = "latest");

    // A window over this world, not run as the superuser unless asked, with an
    // empty console (so the Docker installation offer is refused).
    void prepare(Window& window, bool superuser = false);

    // Makes `docker compose up` and `down` wait until release() before they
    // succeed, so a test can act while a long task runs.
    void holdDocker();
    void release();
    // Replaces the fake docker with a bash script made of `cases`: the arms of
    // a `case " $* " in ... esac` over the arguments. `docker events` keeps
    // running unless an arm says otherwise; calls are not recorded.
    void scriptDocker(const std::string& cases);
    // Makes `docker stats` answer with `jsonLines` (one object a line, as
    // `--format '{{json .}}'` writes them), from now on and in place of any
    // earlier answer.
    void answerStats(const std::string& jsonLines);
    // The file that release() creates, for scripts that wait on it.
    const std::filesystem::path& releaseFile() const { return releaseFile_; }

    // Arguments of every docker call, each joined by blanks.
    std::vector<std::string> dockerCalls() const;
    // The docker calls that act on the installation: all but the container
    // table's queries (`docker events`, the container list and its figures).
    std::vector<test_support::FakeCall> actingDockerCalls() const;

    test_support::TempDir home;
    test_support::FakePrograms fakes{{.recordEnv = {"VELUN_DOCKER_CONTEXT"}}};
    test_support::FakeGitHub github;
    test_support::GitHubEnvironment githubEnvironment;
    std::istringstream console;

private:
    std::filesystem::path releaseFile_;
    std::filesystem::path statsFile_;
};

// How many of the seven action buttons are enabled (7: all, 0: none).
int enabledButtonCount(const gui::screens::VelunGUI& gui);

// A log line with its marker.
QString info(const QString& message);
QString warning(const QString& message);
QString error(const QString& message);
QString success(const QString& message);

// The log a status run leaves behind (it clears the lines before it).
QStringList statusLogLines();

}  // namespace gui_tests
