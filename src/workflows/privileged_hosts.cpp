// Finding the helper and pkexec, and turning pkexec's exit status into a reason.
#include "workflows/privileged_hosts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "build_settings.hpp"
#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/program_files.hpp"
#include "internal/process/process.hpp"
#include "internal/process/program_search.hpp"

namespace workflows {
namespace {

// pkexec's own exit statuses; any other is the helper's.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// As posix_spawnp searches our own PATH, except that an empty entry (the
// current folder) is never taken.
bool onPath(const std::string& program) {
    return !internal::process::findProgram(program, internal::common::environmentVariable("PATH")).empty();
}

// The first line of what a program wrote on standard error that says something.
std::string firstLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
    return {};
}

}  // namespace

std::string installedHostsHelperPath() {
    return internal::common::besideProgram(build_settings::kHostsHelperFromBinDir);
}

std::string installedDockerInstallerPath() {
    return internal::common::besideProgram(build_settings::kDockerInstallerFromBinDir);
}

bool canRunPrivilegedHelper(const std::string& helperPath) {
    return helperPath.starts_with('/') && internal::process::isExecutableFile(helperPath) && onPath("pkexec");
}

bool lacksPermission(const Error& error) {
    const int errnum = error.innermostOsError();
    return errnum == EACCES || errnum == EPERM;
}

Result<void> runHostsHelper(const std::string& helperPath, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"pkexec", helperPath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto finished = internal::process::runProcessReportingExit({.argv = argv});
    if (!finished) return std::unexpected(finished.error());

    const std::string said = firstLine(finished->errorOutput);
    switch (finished->exitStatus) {
        case 0:
            return {};
        case kPkexecDismissed:
            return internal::common::fail("administrator authentication was cancelled");
        case kPkexecNotAuthorized:
            return internal::common::fail("administrator rights were not granted" +
                                          (said.empty() ? std::string() : ": " + said));
        default:
            return internal::common::fail(said.empty() ? "velun-hosts-helper: exit status " +
                                                             std::to_string(finished->exitStatus)
                                                       : said);
    }
}

}  // namespace workflows
