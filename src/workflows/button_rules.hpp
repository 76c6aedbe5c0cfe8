// Which action buttons can be pressed, from the installation state alone.
#pragma once

#include "workflows/ui.hpp"

namespace workflows {

// Install is always available (reinstalling over an installation is allowed),
// and so are the diagnostics (most useful when something is wrong); the others
// need a loaded record.
inline ButtonStates buttonStatesFor(bool installed) {
    return ButtonStates{.install = true,
                        .start = installed,
                        .open = installed,
                        .update = installed,
                        .stop = installed,
                        .remove = installed,
                        .refresh = installed,
                        .backup = installed,
                        .restore = true,
                        .diagnostics = true,
                        .rollback = installed};
}

// While a long task runs nothing can be pressed, so tasks never overlap.
inline ButtonStates allButtonsDisabled() { return ButtonStates{}; }

}  // namespace workflows
