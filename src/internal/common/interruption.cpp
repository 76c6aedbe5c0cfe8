// One atomic flag for the process.
#include "internal/common/interruption.hpp"

#include <atomic>

namespace internal::common {

namespace {
std::atomic<bool> requested{false};
}

void requestInterruption() { requested = true; }
bool interruptionRequested() { return requested; }
void clearInterruption() { requested = false; }

Result<void> failIfInterrupted() {
    if (requested) return fail(kInterruptedText);
    return {};
}

}  // namespace internal::common
