// The window application: identity, icon, main window, the window record and
// the event loop.
#pragma once

class QIcon;

namespace gui::app {

// The multi-size application and window icon from the compiled-in resources.
QIcon applicationIcon();

// Runs the window until it is closed; gives the exit status. Call once, after
// the display check.
int runWindow(int& argc, char** argv);

}  // namespace gui::app
