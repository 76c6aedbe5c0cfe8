// The one place a child process is started: posix_spawnp with a clean signal
// state, PATH searched in a snapshot of our environment taken under its lock,
// and each standard stream either a descriptor of ours or the null device.
#pragma once

#include <sys/types.h>

#include "internal/common/error.hpp"
#include "internal/process/process.hpp"

namespace internal::process {

// What becomes the child's standard input, output and error: a descriptor of
// ours, duplicated into place, or the null device where it is -1.
struct StandardStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

// Starts `request.argv` in `request.workingDirectory` with `request.environment`
// (unset: a snapshot of ours); `request.output` is not looked at. Refused when
// no program is named, an argument holds a NUL byte (the child would see it cut
// short) or the working directory is not a plain path. With `ownGroup` the child
// leads a process group of its own. The caller must reap it (waitpid).
Result<pid_t> spawnChild(const ProcessSpec& request, const StandardStreams& streams, bool ownGroup = false);

// The program's name as an error text may quote it.
std::string programName(const ProcessSpec& request);

}  // namespace internal::process
