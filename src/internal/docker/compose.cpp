// Compose invocation: the local route runs `docker` directly; the WSL route
// hands a quoted command line to bash in the distribution, once as is and once
// with sudo and a fixed search path.
#include "internal/docker/compose.hpp"

#include "internal/common/environment.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/shell_quote.hpp"
#include "internal/docker/wsl.hpp"

namespace internal::docker {
namespace {

using common::printOutput;

// Builds the argument list of docker compose and runs it on one of two routes, chosen by
// isWslContext from the resolved context name. The local route passes the words straight to a
// docker process started in the installation directory. The WSL route quotes them into bash
// command lines and tries the plain one before the sudo one. Both routes give their child the
// environment from composeEnvironment and return the process result unwrapped.
const std::string kComposeAnsi = "COMPOSE_ANSI";
const std::string kComposeProgress = "COMPOSE_PROGRESS";

// The "=" must follow the name directly, so "COMPOSE_ANSI_X=1" does not count as COMPOSE_ANSI. The
// size check comes first and keeps entry[name.size()] inside the text.
bool setsVariable(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

// For display only: {"up", "-d"} becomes "[up -d]" and an empty list "[]". Words are not quoted,
// so one holding a space looks like two.
std::string bracketed(const std::vector<std::string>& words) {
    std::string text = "[";
    for (std::size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : " ") + words[i];
    return text + "]";
}

// Any failure of the plain command leads to the sudo attempt, not just a refused permission, so
// the same arguments may run twice. The caller then gets the second attempt's result.
Result<void> runInWsl(const std::string& installDir, const std::vector<std::string>& args,
                      const std::string& context, bool verbose) {
    const std::string distro = wslDistroOf(context);
    if (verbose) printOutput("→ WSL distro: " + distro + "\n→ WSL path: " + installDir + "\n");

    // The plain line comes first and the sudo line last; front() and back() below depend on that
    // order.
    const auto commandLines = wslComposeCommandLines(installDir, args);
    auto attempt = [&](const std::string& commandLine) {
        const auto argv = wslArgv(distro, {"bash", "-c", commandLine});
        if (verbose) printOutput(wslEcho(argv) + "\n");
        // Compose output inside WSL is always shown: it is the only trace of what went wrong there.
        return process::runProcess(
            {.argv = argv, .environment = composeEnvironment(), .output = process::Output::Attached});
    };

    if (attempt(commandLines.front())) return {};
    if (verbose) printOutput("→ Trying with sudo...\n");
    return attempt(commandLines.back());
}

}  // namespace

std::vector<std::string> composeArguments(const std::string& installDir, const std::string& fileSwitch,
                                          const std::vector<std::string>& args) {
    // Compose lets a later --env-file override an earlier one, so a variable set in both files
    // takes its value from velun.env. All of these are options of compose itself and must stand
    // before the subcommand that opens `args`.
    std::vector<std::string> arguments = {"compose",
                                          "--env-file",
                                          common::joinPath(installDir, ".env"),
                                          "--env-file",
                                          common::joinPath(installDir, "velun.env"),
                                          fileSwitch,
                                          common::joinPath(installDir, "compose.yaml")};
    arguments.insert(arguments.end(), args.begin(), args.end());
    return arguments;
}

std::vector<std::string> wslComposeCommandLines(const std::string& installDir,
                                                const std::vector<std::string>& args) {
    const std::string quotedArguments = shellQuoteAll(composeArguments(installDir, "-f", args));
    // bash parses these lines again, so every variable word is quoted: a directory with a space in
    // its name stays one argument. In the second line "&&" keeps sudo from running when the cd
    // fails, and the fixed directories are searched before the inherited PATH.
    return {"docker " + quotedArguments,
            "export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:$PATH && cd " + shellQuote(installDir) +
                " && sudo docker " + quotedArguments};
}

std::vector<std::string> composeEnvironment() {
    std::vector<std::string> environment;
    // An inherited entry of either name would shadow ours in the child (getenv
    // returns the first match), so it gives way to the appended one.
    for (auto& entry : common::environmentSnapshot())
        if (!setsVariable(entry, kComposeAnsi) && !setsVariable(entry, kComposeProgress))
            environment.push_back(std::move(entry));
    environment.push_back(kComposeAnsi + "=never");
    environment.push_back(kComposeProgress + "=plain");
    return environment;
}

process::ProcessSpec buildDockerComposeCommand(const std::string& installDir,
                                               const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"docker"};
    const auto arguments = composeArguments(installDir, "--file", args);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return {.argv = std::move(argv),
            .workingDirectory = installDir,
            .environment = composeEnvironment(),
            .output = process::Output::Discarded};
}

Result<void> runDockerCompose(const std::string& installDir, const std::vector<std::string>& args,
                              bool verbose) {
    return runDockerCompose(installDir, args, resolveContext(installDir), verbose);
}

Result<void> runDockerCompose(const std::string& installDir, const std::vector<std::string>& args,
                              const ResolvedContext& resolved, bool verbose) {
    const std::string& context = resolved.name;
    if (verbose) announceRecordedContext(resolved);
    if (verbose)
        printOutput("→ Docker context: " + context + "\n→ Install dir: " + installDir +
                    "\n→ Args: " + bracketed(args) + "\n");

    // On this route installDir is used as it stands, as a path inside the distribution.
    if (isWslContext(context)) return runInWsl(installDir, args, context, verbose);

    // The built command discards its output; `verbose` decides here what really happens to it.
    process::ProcessSpec request = buildDockerComposeCommand(installDir, args);
    request.output = process::outputFor(verbose);
    return process::runProcess(request);
}

Result<std::string> readDockerCompose(const std::string& installDir, const std::vector<std::string>& args,
                                      const ResolvedContext& resolved) {
    const std::string& context = resolved.name;
    if (!isWslContext(context))
        return process::readProcessOutput(buildDockerComposeCommand(installDir, args));
    Result<std::string> read = common::fail("no attempt made");
    for (const auto& commandLine : wslComposeCommandLines(installDir, args)) {
        read = process::readProcessOutput({.argv = wslArgv(wslDistroOf(context), {"bash", "-c", commandLine}),
                                           .environment = composeEnvironment()});
        if (read) break;
    }
    return read;
}

Result<std::vector<std::string>> ComposeServices(const std::string& installDir,
                                                 const ResolvedContext& context) {
    auto listed = readDockerCompose(installDir, {"config", "--services"}, context);
    if (!listed) return std::unexpected(listed.error());
    std::vector<std::string> services;
    std::string_view rest = *listed;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty()) services.emplace_back(line);
    }
    return services;
}

}  // namespace internal::docker
