// Runs one `velun` command: the window's defaults and the loaded record, the
// command line's overrides, the workflow, and for `status` the containers' state.
#include "cli/velun_command.hpp"

#include <atomic>
#include <map>
#include <sstream>

#include "cli/command_help.hpp"
#include "cli/command_line.hpp"
#include "cli/container_state.hpp"
#include "cli/help_text.hpp"
#include "cli/history_command.hpp"
#include "cli/stop_signals.hpp"
#include "cli/terminal_ui.hpp"
#include "internal/common/interruption.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/printable.hpp"
#include "internal/diagnostics/report.hpp"
#include "workflows/manager.hpp"
#include "workflows/readiness.hpp"
#include "workflows/update_check_workflow.hpp"
#include "workflows/workflow.hpp"

namespace cli {

namespace {

using Handler = void (workflows::Manager::*)();

const std::map<std::string, Handler> kHandlers = {
    {"install", &workflows::Manager::handleInstall},  {"start", &workflows::Manager::handleStart},
    {"stop", &workflows::Manager::handleStop},        {"status", &workflows::Manager::handleStatus},
    {"update", &workflows::Manager::handleUpdate},    {"remove", &workflows::Manager::handleRemove},
    {"open", &workflows::Manager::handleOpenBrowser}, {"rollback", &workflows::Manager::handleRollback},
};

bool stopsThePlatform(const std::string& command) {
    return command == "backup" || command == "restore" || command == "update" || command == "rollback" ||
           command == "remove";
}

// The first interruption is said at once; a second changes nothing, as the
// putting back is already under way.
void interruptOnce() {
    static std::atomic<bool> said{false};
    internal::common::requestInterruption();
    if (said.exchange(true)) return;
    internal::common::writeOutput(
        internal::common::Channel::Err,
        "\nvelun: interrupted; stopping at the next safe point and putting the platform "
        "back as it was (a question waiting is answered no)\n");
}

// A workflow that never said how it ended did not succeed.
int exitStatusOf(const std::optional<internal::common::Result<void>>& result) {
    if (!result) return kFailed;
    if (*result) return kSucceeded;
    if (workflows::isNotReady(result->error())) return kNotReady;
    return workflows::isDeclined(result->error()) ? kDeclined : kFailed;
}

int runCommand(const CommandLine& line, const Terminal& terminal) {
    // Following logs ends only by Ctrl-C or SIGTERM: they must reach us, who end
    // docker and its children, rather than kill us and leave those running.
    // A command that stops the platform takes them too, and ends the way a
    // failure ends: the platform started again, no helper container left.
    std::optional<StopSignals> stopSignals;
    if (line.command == "logs" || stopsThePlatform(line.command)) stopSignals.emplace();
    workflows::Settings settings = workflows::defaultSettings();
    if (line.workDir) settings.workDir = *line.workDir;
    settings.verbose = line.verbose;
    // Only reads a file: no record, no engine, no lock.
    if (line.command == "history") return printHistory(settings.workDir, line.json, terminal);

    // With --json, standard output carries the JSON alone; the workflow speaks on standard error.
    const Terminal uiTerminal{.in = terminal.in,
                              .out = line.json ? terminal.err : terminal.out,
                              .err = terminal.err,
                              .inputIsTerminal = terminal.inputIsTerminal,
                              .outputIsTerminal = !line.json && terminal.outputIsTerminal};
    // Verbose output streams docker's own lines through the terminal, which a spinner would garble.
    TerminalUi ui(uiTerminal, {.assumeYes = line.assumeYes, .spinner = !line.verbose});
    // The Docker check reads the answer to its offer to install Docker from the
    // console. Only a person at a terminal may answer it (--yes does not):
    // piped or redirected input would run Docker's installer unasked. Like our
    // own questions, the offer is shown where that person sees it.
    std::istringstream noConsole;
    workflows::Manager manager(ui, settings);
    manager.setConsoleInput(terminal.inputIsTerminal ? terminal.in : noConsole,
                            terminal.inputIsTerminal && !terminal.outputIsTerminal
                                ? internal::common::Channel::Err
                                : internal::common::Channel::Out);
    // As the window starts: the record's base domain and IP address replace the
    // defaults; what the operator typed on the command line replaces both.
    manager.loadConfig();
    if (line.baseURL) manager.setBaseURL(*line.baseURL);
    if (line.ipAddress) manager.setIpAddress(*line.ipAddress);
    if (line.swarm) manager.setSwarm(true);
    if (line.waitTimeout) manager.setWaitTimeout(*line.waitTimeout);

    if (line.check) {
        manager.handleUpdateCheck();
        ui.runUntilIdle(manager.tasks());
        const auto& result = ui.result();
        if (result && !*result && workflows::isUpdateAvailable(result->error())) return kUpdateAvailable;
        return exitStatusOf(result);
    }
    if (line.noBackup) manager.setUpdateSnapshot(false);
    // Reinstalling a release that is already there is the operator's --force, never a blanket --yes.
    manager.setSameReleaseAnswer(line.force);
    if (stopSignals && line.command != "logs") stopSignals->onSignal(interruptOnce);
    if (line.command == "logs") {
        stopSignals->onSignal([&manager] { manager.stopLogs(); });
        manager.handleLogs({.services = line.services,
                            .follow = line.follow,
                            .since = line.since,
                            .tail = line.tail,
                            .timestamps = line.timestamps});
    } else if (line.command == "backup")
        manager.handleBackup(line.output.value_or(""), line.live);
    else if (line.command == "restore")
        manager.handleRestore(*line.archive, line.keepSetuid);
    else if (line.command == "remove" && line.backupFirst)
        manager.handleRemoveWithBackup(*line.backupFirst);
    else if (line.command == "restart")
        manager.handleServiceAction(internal::docker::ServiceAction::Restart, line.services);
    else if (line.command == "remove" && line.assumeYes)
        // A script's removal backs up only when it names the file: --yes confirms, it does not choose one.
        manager.handleRemoveWithoutBackup();
    else if (line.command == "doctor")
        manager.handleDoctor(line.bundle.value_or(""));
    else {
        (manager.*kHandlers.at(line.command))();
    }
    ui.runUntilIdle(manager.tasks());
    if (stopSignals) stopSignals->onSignal(nullptr);  // the Manager goes before the signal thread
    // The report, whatever it found: a failed check is what it is there to say.
    if (const auto report = ui.diagnostics())
        terminal.out << (line.json ? internal::diagnostics::reportJson(*report)
                                   : internal::diagnostics::reportText(*report))
                     << std::flush;
    if (const int status = exitStatusOf(ui.result()); status != kSucceeded) return status;

    if (line.command == "status") {
        if (auto record = manager.cfg();
            record && !printContainerState(*record, line.verbose, line.json, terminal))
            return kFailed;
    }
    return kSucceeded;
}

}  // namespace

int runVelun(const std::vector<std::string>& args, const Terminal& terminal) {
    auto line = parseCommandLine(args);
    if (!line) {
        // The message quotes what was typed, which may come from anywhere (a script, a pasted line).
        terminal.err << "velun: " << internal::common::printable(line.error().message()) << "\n"
                     << usageHint() << std::flush;
        return kUsageError;
    }
    switch (line->action) {
        case Action::ShowHelp:
            terminal.out << (line->command.empty() ? helpText()
                                                   : commandHelpText(line->command).value_or(helpText()))
                         << std::flush;
            return kSucceeded;
        case Action::ShowVersion:
            terminal.out << versionText() << std::flush;
            return kSucceeded;
        case Action::RunCommand:
            break;
    }
    return runCommand(*line, terminal);
}

}  // namespace cli
