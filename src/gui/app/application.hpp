// The window application: identity, icon, main window, the window record and
// the event loop.
#pragma once

#include <QIcon>
#include <functional>

namespace gui::screens {
class MainWindow;
}

namespace gui::app {

// The multi-size application and window icon from the compiled-in resources.
QIcon applicationIcon();

// Gives the main window its title, icon and initial content size of 900 x 600;
// it keeps no fixed size or position of its own.
void configureMainWindow(screens::MainWindow& window, const QIcon& icon = applicationIcon());

// Runs the window until it is closed; gives the exit status. Call once, after
// the display check. `afterShown` runs on the GUI thread once the window's
// first expose has been painted: work that can wait until the window is on
// the screen.
int runWindow(int& argc, char** argv, std::function<void()> afterShown = {});

}  // namespace gui::app
