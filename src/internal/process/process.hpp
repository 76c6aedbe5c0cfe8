// Child processes on posix_spawnp: a program found through PATH, an argument
// vector, an optional working directory and environment, standard input from
// the null device, output discarded, forwarded line by line through the output
// stream as it arrives, or read by the caller.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::process {

using common::Result;

// Attached: the child's standard output and standard error go through the output
// stream (internal/common), each on its own channel, line by line as they come.
enum class Output { Attached, Discarded };

// Attached when the run is verbose, discarded otherwise: the usual choice.
inline Output outputFor(bool verbose) { return verbose ? Output::Attached : Output::Discarded; }

struct ProcessSpec {
    std::vector<std::string> argv;                        // argv[0]: the program, looked up in PATH
    std::optional<std::string> workingDirectory;          // unset or empty: ours
    std::optional<std::vector<std::string>> environment;  // "NAME=value" entries; unset: a snapshot of ours
    Output output = Output::Discarded;
};

// Runs the program and waits for it. Fails when it cannot be started (with the
// reason) or exits with a non-zero status or by a signal; such a failure keeps
// the last lines the child wrote on standard error as its childOutput(),
// attached or not, which usually say why.
Result<void> runProcess(const ProcessSpec& request);

// Most a child read by readProcessOutput may write: far more than any listing
// or resolved Compose file of the platform, far less than would hurt.
inline constexpr std::size_t kOutputLimit = 8 * 1024 * 1024;

// Runs the program and waits for it, returning what it wrote on standard output
// (`output` of the request is not looked at). A failure carries the last line
// the child wrote on standard error, which usually says why. `input`, when not
// empty, is the whole of the child's standard input (else the null device); a
// child that writes more than `limit` bytes is stopped and fails.
Result<std::string> readProcessOutput(const ProcessSpec& request, std::string_view input = {},
                                      std::size_t limit = kOutputLimit);

// How a program that ran to its end finished.
struct ExitReport {
    int exitStatus = 0;
    std::string errorOutput;  // the end of what it wrote on standard error
};

// Runs the program and waits for it, reading its standard error into the
// report (its standard output is read and dropped; `output` of the request is
// not looked at). A non-zero exit status is reported, not failed; fails when
// the program cannot be started or is killed.
Result<ExitReport> runProcessReportingExit(const ProcessSpec& request);

// Starts the program and returns at once; the child is reaped in the background
// and its exit status is never looked at. Fails only when it cannot be started.
Result<void> startProcess(const ProcessSpec& request);

// Starts the program and waits at most `within` for it to end (its output
// discarded; `output` of the request is not looked at): its exit status, or
// nothing when it still runs then, left running and reaped in the background
// whenever it ends. Fails when it cannot be started or is killed by a signal.
Result<std::optional<int>> startProcessWaitingAtMost(const ProcessSpec& request,
                                                     std::chrono::milliseconds within);

// A child that runs until it ends or is ended, its two output pipes handed to
// the caller. It leads a process group of its own, so that it and whatever it
// starts can be ended together (killpg), and a terminal's Ctrl-C reaches only
// us, who decide how it ends.
struct ReadableChild {
    pid_t pid = 0;
    common::UniqueFd out;
    common::UniqueFd err;
};

// Starts the program with standard input from the null device (`output` of the
// request is not looked at). The caller must reap it (waitpid).
Result<ReadableChild> startReadableChild(const ProcessSpec& request);

}  // namespace internal::process
