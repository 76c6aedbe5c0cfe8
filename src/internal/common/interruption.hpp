// The operator's request to stop (Ctrl-C or SIGTERM, taken by the command
// line's signal thread): a flag the long steps look at, so that a workflow
// that stops the platform ends the way a failure ends, putting things back,
// instead of being killed half-way.
#pragma once

#include "internal/common/error.hpp"

namespace internal::common {

// What an interrupted step says.
inline constexpr const char* kInterruptedText = "interrupted (Ctrl-C or SIGTERM)";

// Any thread; stays set for the rest of the process.
void requestInterruption();
bool interruptionRequested();
// For tests, which run many workflows in one process.
void clearInterruption();

// An error saying so when an interruption was asked for; nothing otherwise.
Result<void> failIfInterrupted();

}  // namespace internal::common
