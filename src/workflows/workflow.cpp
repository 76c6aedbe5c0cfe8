// The shared parts of every workflow.
#include "workflows/workflow.hpp"

#include <cerrno>

#include "internal/common/interruption.hpp"
#include "workflows/manager.hpp"

namespace workflows {

internal::common::Result<void> Workflow::endIfInterrupted(const std::string& title) {
    if (!internal::common::interruptionRequested()) return {};
    return manager_.failStep(
        title, std::string("Stopped: ") + internal::common::kInterruptedText + " before anything was changed",
        "VELUN was interrupted before anything was changed; the platform runs as it did.");
}

using internal::common::Error;

// ECANCELED is what no step of ours meets on its own, so it marks the one
// ending that is the operator's choice rather than a failure.
Error declined(const std::string& what) { return Error::fromErrno(what, ECANCELED); }

bool isDeclined(const Error& error) { return error.innermostOsError() == ECANCELED; }

}  // namespace workflows
