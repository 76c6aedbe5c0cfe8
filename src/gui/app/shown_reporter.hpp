// The window's first expose: work that waits until the window is on screen,
// and for the start-up benchmark one line on standard output when it happens,
// if VELUN_REPORT_SHOWN=1 asks for it.
#pragma once

#include <functional>

class QWidget;

namespace gui::app {

inline constexpr const char* kShownMarker = "VELUN_WINDOW_SHOWN";

// Runs `action` once, on the GUI thread, when the top-level `window` is first
// exposed, before that expose is painted. Call before the window is shown.
void whenFirstExposed(QWidget* window, std::function<void()> action);

// Call before the window is shown; does nothing unless the variable asks for it.
void reportWhenShown(QWidget* window);

}  // namespace gui::app
