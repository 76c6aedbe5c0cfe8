// Reading a child's standard output within a cap of time and size, and ending
// it early from another thread: a child that hangs, floods or is no longer
// wanted goes with its whole process group (SIGTERM, then SIGKILL after a
// grace) and is reaped before the read returns, so nothing is left running.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include "internal/common/error.hpp"
#include "internal/process/process.hpp"

namespace internal::process {

struct OutputCap {
    std::size_t bytes = kOutputLimit;       // most it may write on standard output
    std::chrono::milliseconds time{10000};  // longest it may run
    // After SIGTERM, how long before SIGKILL; after SIGKILL, how long before
    // pipes still held by something that left the group are given up.
    std::chrono::milliseconds grace{1000};
};

// Runs the program (in a process group of its own, standard input from the
// null device) and returns what it wrote on standard output. Fails when it
// cannot be started, exits with a non-zero status or by a signal (with the last
// line of its standard error, DOCKER_HOST's secret taken out), writes more than
// `cap.bytes`, runs longer than `cap.time`, or `stop` is requested meanwhile;
// each of these says which it was. A stop requested before the call starts nothing.
Result<std::string> readOutputWithin(const ProcessSpec& request, const OutputCap& cap,
                                     std::stop_token stop = {});

}  // namespace internal::process
