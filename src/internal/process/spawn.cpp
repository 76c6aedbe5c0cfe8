// Spawning through posix_spawnp, with every attribute object released on each
// way out and no setenv running while PATH is searched.
#include "internal/process/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "internal/common/environment.hpp"
#include "internal/common/interruption.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"

namespace internal::process {
namespace {

using common::Error;
using common::fail;
using common::failWrapped;

// posix_spawn's two attribute objects must be destroyed on every way out.
struct FileActions {
    posix_spawn_file_actions_t value;
    FileActions() { posix_spawn_file_actions_init(&value); }
    ~FileActions() { posix_spawn_file_actions_destroy(&value); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// A NULL-terminated char* array viewing `entries`, which must outlive it.
std::vector<char*> cArray(std::vector<std::string>& entries) {
    std::vector<char*> pointers;
    pointers.reserve(entries.size() + 1);
    for (auto& entry : entries) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

int placeStream(FileActions& actions, int ours, int target, int nullMode) {
    if (ours >= 0) return posix_spawn_file_actions_adddup2(&actions.value, ours, target);
    return posix_spawn_file_actions_addopen(&actions.value, target, "/dev/null", nullMode, 0);
}

Result<void> prepareFileActions(const ProcessSpec& request, const StandardStreams& streams,
                                FileActions& actions) {
    int rc = placeStream(actions, streams.input, STDIN_FILENO, O_RDONLY);
    if (rc == 0) rc = placeStream(actions, streams.output, STDOUT_FILENO, O_WRONLY);
    if (rc == 0) rc = placeStream(actions, streams.error, STDERR_FILENO, O_WRONLY);
    // An empty directory means ours, as for an unset one: a record may carry an
    // empty installation directory, whose relative paths then name our own.
    if (rc == 0 && request.workingDirectory && !request.workingDirectory->empty())
        rc = posix_spawn_file_actions_addchdir_np(&actions.value, request.workingDirectory->c_str());
    if (rc != 0) return fail(Error::fromErrno("could not prepare " + programName(request), rc));
    return {};
}

// The program ignores SIGPIPE and may block signals on its threads; a child
// must not inherit either, or tools in a pipeline misbehave.
Result<void> prepareAttributes(const ProcessSpec& request, SpawnAttributes& attributes, bool ownGroup) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    int rc = posix_spawnattr_setsigdefault(&attributes.value, &defaults);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes.value, &emptyMask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        if (rc == 0) rc = posix_spawnattr_setpgroup(&attributes.value, 0);
    }
    if (rc == 0) rc = posix_spawnattr_setflags(&attributes.value, flags);
    if (rc != 0) return fail(Error::fromErrno("could not prepare " + programName(request), rc));
    return {};
}

}  // namespace

std::string programName(const ProcessSpec& request) {
    if (request.argv.empty() || request.argv.front().empty()) return "a program";
    return common::printable(request.argv.front());
}

Result<pid_t> spawnChild(const ProcessSpec& request, const StandardStreams& streams, bool ownGroup) {
    if (request.argv.empty() || request.argv.front().empty())
        return fail("could not start a program: no program named");
    const std::string program = programName(request);
    for (const auto& argument : request.argv)
        if (argument.find('\0') != std::string::npos)
            return fail("could not start " + program + ": an argument holds a NUL byte");
    if (request.workingDirectory)
        if (auto directory = common::systemPath(*request.workingDirectory); !directory)
            return failWrapped("could not start " + program + ": ", directory.error());

    FileActions actions;
    if (auto prepared = prepareFileActions(request, streams, actions); !prepared)
        return std::unexpected(prepared.error());
    SpawnAttributes attributes;
    // Once the operator has interrupted, what runs is the putting back (the
    // platform started again, a helper removed): a second Ctrl-C at the
    // terminal, which reaches our whole process group, must not end it.
    ownGroup = ownGroup || common::interruptionRequested();
    if (auto prepared = prepareAttributes(request, attributes, ownGroup); !prepared)
        return std::unexpected(prepared.error());

    std::vector<std::string> arguments = request.argv;
    std::vector<char*> argv = cArray(arguments);
    pid_t pid = 0;
    int rc = 0;
    {
        // posix_spawnp reads PATH from our environment while it searches, so
        // no setenv may run meanwhile; the snapshot is taken under the same lock.
        auto lock = common::lockEnvironment();
        std::vector<std::string> environment =
            request.environment ? *request.environment : common::environmentSnapshotLocked();
        std::vector<char*> envp = cArray(environment);
        rc = posix_spawnp(&pid, argv.front(), &actions.value, &attributes.value, argv.data(), envp.data());
    }
    if (rc != 0) return fail(Error::fromErrno("could not start " + program, rc));
    return pid;
}

}  // namespace internal::process
