// The fake world of the end-to-end window tests.
#include "fake_world.hpp"

#include <QPushButton>
#include <algorithm>
#include <cstdlib>

#include "internal/docker/environment.hpp"

namespace gui_tests {

FakeWorld::FakeWorld()
    : githubEnvironment(github.pointEnvironmentHere()), releaseFile_(fakes.scratchDir() / "release-docker") {
    internal::docker::unsetDockerContextVariable();
    // The container table's watcher runs while the window is open, as `docker events` does.
    fakes.addHoldingRule("docker", "events *");
}

internal::config::Config FakeWorld::install(const std::string& version) {
    std::filesystem::create_directories(installDir());
    for (const char* name : {"compose.yaml", ".env", "velun.env"}) {
        // The text names its file, as in "old .env", so a test can tell a kept file from a
        // replaced one.
        test_support::writeFile(std::filesystem::path(installDir()) / name,
                                std::string("old ") + name + "\n");
    }
    const internal::config::Config record{installDir(), "velun.example", "10.9.8.7", version, "native"};
    internal::config::SaveConfig(workDir(), record);
    return record;
}

void FakeWorld::prepare(Window& window, bool superuser) {
    window.gui.manager().setEffectiveUidSource([superuser] { return superuser ? 0u : 1000u; });
    window.gui.manager().setConsoleInput(console);
}

// The loop's arm ends without an exit, so the script falls through to `exit 0`: docker succeeds
// after the wait, released or not.
void FakeWorld::holdDocker() {
    // Only bringing containers up or down waits: the Docker check runs on the
    // GUI thread and must get its answer at once. After 30 s it gives up
    // waiting, so a failed test cannot hang on it.
    scriptDocker(
        "*\" up \"*|*\" down\"*)\n"
        "  for ((i = 0; i < 600; i++)); do [ -e '" +
        releaseFile_.string() + "' ] && break; sleep 0.05; done;;\n");
}

void FakeWorld::scriptDocker(const std::string& cases) {
    const auto docker = fakes.binDir() / "docker";
    std::filesystem::remove(docker);
    // The blanks around `$*` let an arm match whole words: `compose ps -a` becomes ` compose ps -a
    // ` and matches `*" ps "*`. The test's arms come first and bash takes the first match, so they
    // can override the `events` arm. A call that matches no arm succeeds silently.
    test_support::writeFile(docker, "#!/bin/bash\ncase \" $* \" in\n" + cases +
                                        "\" events \"*) exec sleep 600;;\nesac\nexit 0\n");
    std::filesystem::permissions(docker, std::filesystem::perms::owner_all);
}

void FakeWorld::answerStats(const std::string& jsonLines) {
    // Read by the fake at each call, so a later answer replaces this one.
    if (statsFile_.empty()) {
        statsFile_ = fakes.scratchDir() / "stats.json";
        test_support::writeFile(statsFile_, jsonLines);
        fakes.addRule("docker", "stats *", 0, "<" + statsFile_.string());
        return;
    }
    test_support::writeFile(statsFile_, jsonLines);
}

// The file stays, so later held commands in the same world do not wait.
void FakeWorld::release() { test_support::writeFile(releaseFile_, "go\n"); }

std::vector<std::string> FakeWorld::dockerCalls() const {
    std::vector<std::string> joined;
    for (const auto& call : fakes.callsTo("docker")) {
        std::string line;
        for (const auto& argument : call.args) line += (line.empty() ? "" : " ") + argument;
        joined.push_back(line);
    }
    return joined;
}

std::vector<test_support::FakeCall> FakeWorld::actingDockerCalls() const {
    std::vector<test_support::FakeCall> acting;
    for (const auto& call : fakes.callsTo("docker")) {
        const auto& args = call.args;
        const bool watching = !args.empty() && (args.front() == "events" || args.front() == "stats");
        const bool listing = std::find(args.begin(), args.end(), "ps") != args.end();
        if (!watching && !listing) acting.push_back(call);
    }
    return acting;
}

int enabledButtonCount(const gui::screens::VelunGUI& gui) {
    int count = 0;
    for (const QPushButton* button : allActionButtons(gui)) count += button->isEnabled() ? 1 : 0;
    return count;
}

QString info(const QString& message) { return QString::fromStdString(kInfo) + message; }
QString warning(const QString& message) { return QString::fromStdString(kWarning) + message; }
QString error(const QString& message) { return QString::fromStdString(kError) + message; }
QString success(const QString& message) { return QString::fromStdString(kSuccess) + message; }

QStringList statusLogLines() {
    return {info("Retrieving container status..."), success("Status retrieved successfully")};
}

}  // namespace gui_tests
