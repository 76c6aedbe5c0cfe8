// For the start-up benchmark: prints one line on standard output when the
// window is first exposed, if VELUN_REPORT_SHOWN=1 asks for it.
#pragma once

class QWidget;

namespace gui::app {

inline constexpr const char* kShownMarker = "VELUN_WINDOW_SHOWN";

// Call before the window is shown; does nothing unless the variable asks for it.
void reportWhenShown(QWidget* window);

}  // namespace gui::app
