// The platform's logs: the options an operator gives, checked so that nothing
// typed (or passed by a script) can become an option of docker's own, and the
// commands that print them: `docker compose logs` for the installation on the
// route of its Docker context, or `docker service logs` for each service of a
// Swarm stack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/context.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {

using common::Result;

struct LogOptions {
    std::vector<std::string> services;  // none: every service
    bool follow = false;
    std::optional<std::string>
        since;  // as docker takes it: "10m", "2h30m", "1700000000", "2024-05-01T10:00:00Z"
    std::optional<std::string> tail;  // a number of lines, or "all"
    bool timestamps = false;

    bool operator==(const LogOptions&) const = default;
};

// Compose's rule for a service name: a letter or digit, then letters, digits,
// ".", "_" and "-"; at most 255 bytes.
bool isServiceName(std::string_view name);
// A time docker's --since reads: a duration ("90s", "1h30m", "1.5h"), a Unix
// time ("1700000000", "1700000000.5"), or a date with an optional time of day
// and zone ("2024-05-01", "2024-05-01T10:00:00Z", "2024-05-01T10:00:00.5+02:00").
bool isSinceTime(std::string_view since);
// A count of lines (up to nine digits) or "all".
bool isTailCount(std::string_view tail);

// Fails naming the first value that is not one of the above.
Result<void> validateLogOptions(const LogOptions& options);

// `logs --no-color [--follow] [--since T] [--tail N] [--timestamps] [SERVICE...]`
// for `docker compose`. Options must have passed validateLogOptions.
std::vector<std::string> composeLogsArguments(const LogOptions& options);

// The commands that print the logs of the installation in `installDir`:
// - local engine: `docker compose ... logs ...` as every Compose command runs
//   (buildDockerComposeCommand);
// - a "wsl:" context: the same command line inside the distribution through bash;
// - a Swarm stack: `docker service logs [options] <stack>_<service>` for each
//   service asked for, or each of `stackServices` (full names) when none is.
// Fails when the options do not pass validateLogOptions, or a stack has no services.
Result<std::vector<process::ProcessSpec>> buildLogCommands(
    const std::string& installDir, const std::string& dockerContext, const LogOptions& options,
    const std::string& stackName = {}, const std::vector<std::string>& stackServices = {});

// The same for an installation as it is now: its Docker context resolved, and
// for a stack its name and (when no service is named) its services asked of
// the manager, which runs docker: call it off any thread that must stay responsive.
Result<std::vector<process::ProcessSpec>> LogCommands(const std::string& installDir,
                                                      const LogOptions& options);

}  // namespace internal::docker
