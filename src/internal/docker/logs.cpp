// The logs commands: options checked word by word, then the arguments for
// Compose or for each service of a stack, on the installation's route.
#include "internal/docker/logs.hpp"

#include <algorithm>
#include <regex>

#include "internal/common/printable.hpp"
#include "internal/docker/compose.hpp"
#include "internal/docker/shell_quote.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "internal/docker/swarm/stack_status.hpp"
#include "internal/docker/swarm/swarm.hpp"
#include "internal/docker/wsl.hpp"

namespace internal::docker {
namespace {

using common::fail;
using common::failWrapped;

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool matches(std::string_view text, const std::regex& pattern) {
    return std::regex_match(text.begin(), text.end(), pattern);
}

// Anything longer is no time docker would read, and the patterns stay cheap.
constexpr std::size_t kLongestSince = 64;

// The options both `docker compose logs` and `docker service logs` know.
std::vector<std::string> commonLogOptions(const LogOptions& options) {
    std::vector<std::string> arguments;
    if (options.follow) arguments.push_back("--follow");
    if (options.since) arguments.insert(arguments.end(), {"--since", *options.since});
    if (options.tail) arguments.insert(arguments.end(), {"--tail", *options.tail});
    if (options.timestamps) arguments.push_back("--timestamps");
    return arguments;
}

}  // namespace

bool isServiceName(std::string_view name) {
    if (name.empty() || name.size() > 255 || !isAsciiAlnum(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return isAsciiAlnum(c) || c == '.' || c == '_' || c == '-'; });
}

bool isSinceTime(std::string_view since) {
    if (since.empty() || since.size() > kLongestSince) return false;
    static const std::regex kDuration(R"(([0-9]+(\.[0-9]+)?(ns|us|ms|s|m|h))+)");
    static const std::regex kUnixTime(R"([0-9]+(\.[0-9]+)?)");
    static const std::regex kDate(
        R"([0-9]{4}-[0-9]{2}-[0-9]{2}(T[0-9]{2}:[0-9]{2}(:[0-9]{2}(\.[0-9]{1,9})?)?(Z|[+-][0-9]{2}:[0-9]{2})?)?)");
    return matches(since, kDuration) || matches(since, kUnixTime) || matches(since, kDate);
}

bool isTailCount(std::string_view tail) {
    if (tail == "all") return true;
    return !tail.empty() && tail.size() <= 9 &&
           std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<void> validateLogOptions(const LogOptions& options) {
    for (const auto& service : options.services)
        if (!isServiceName(service))
            return fail("'" + common::printable(service) +
                        "' is not a service name (letters, digits, '.', '_' and '-', beginning with a letter "
                        "or digit)");
    if (options.since && !isSinceTime(*options.since))
        return fail("'" + common::printable(*options.since) +
                    "' is not a time for --since (a duration like 10m or 1h30m, a Unix time, or a date like "
                    "2024-05-01T10:00:00Z)");
    if (options.tail && !isTailCount(*options.tail))
        return fail("'" + common::printable(*options.tail) +
                    "' is not a line count for --tail (a number or 'all')");
    return {};
}

std::vector<std::string> composeLogsArguments(const LogOptions& options) {
    std::vector<std::string> arguments = {"logs", "--no-color"};
    const auto common = commonLogOptions(options);
    arguments.insert(arguments.end(), common.begin(), common.end());
    arguments.insert(arguments.end(), options.services.begin(), options.services.end());
    return arguments;
}

Result<std::vector<process::ProcessSpec>> buildLogCommands(const std::string& installDir,
                                                           const std::string& dockerContext,
                                                           const LogOptions& options,
                                                           const std::string& stackName,
                                                           const std::vector<std::string>& stackServices) {
    if (auto valid = validateLogOptions(options); !valid) return std::unexpected(valid.error());

    if (swarm::isSwarmContext(dockerContext)) {
        std::vector<std::string> services;
        for (const auto& service : options.services) services.push_back(stackName + "_" + service);
        if (services.empty()) services = stackServices;
        if (services.empty()) return fail("the stack " + common::printable(stackName) + " has no services");
        std::vector<process::ProcessSpec> commands;
        for (const auto& service : services) {
            // A name from the manager is as foreign as one typed: it must not become an option.
            if (!isServiceName(service))
                return fail("the stack has a service of unexpected name: " + common::printable(service));
            std::vector<std::string> argv = {"docker", "service", "logs"};
            const auto common = commonLogOptions(options);
            argv.insert(argv.end(), common.begin(), common.end());
            argv.push_back(service);
            commands.push_back({.argv = std::move(argv), .environment = composeEnvironment()});
        }
        return commands;
    }

    const auto arguments = composeLogsArguments(options);
    if (isWslContext(dockerContext)) {
        const auto commandLines = wslComposeCommandLines(installDir, arguments);
        return std::vector<process::ProcessSpec>{
            {.argv = wslArgv(wslDistroOf(dockerContext), {"bash", "-c", commandLines.front()}),
             .environment = composeEnvironment()}};
    }
    return std::vector<process::ProcessSpec>{buildDockerComposeCommand(installDir, arguments)};
}

Result<std::vector<process::ProcessSpec>> LogCommands(const std::string& installDir,
                                                      const LogOptions& options) {
    if (auto valid = validateLogOptions(options); !valid) return std::unexpected(valid.error());
    const std::string context = resolveContext(installDir).name;
    if (!swarm::isSwarmContext(context)) return buildLogCommands(installDir, context, options);

    const std::string stackName = swarm::StackNameFor(installDir);
    std::vector<std::string> services;
    if (options.services.empty()) {
        auto status = swarm::StackStatus(stackName);
        if (!status) return failWrapped("could not list the stack's services: ", status.error());
        for (const auto& service : *status) services.push_back(service.name);
    }
    return buildLogCommands(installDir, context, options, stackName, services);
}

}  // namespace internal::docker
