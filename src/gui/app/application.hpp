// The window application: identity, icon, main window, the window record and
// the event loop.
#pragma once

#include <QIcon>
#include <QRect>
#include <QSize>
#include <functional>

namespace gui::screens {
class MainWindow;
}

namespace gui::app {

// The multi-size application and window icon from the compiled-in resources.
QIcon applicationIcon();

// The content size the window opens with: 900 x 600, or less where the
// screen's available area (without panels and docks) cannot hold that and the
// window's frame; in the toolkit's device-independent pixels.
inline constexpr QSize kFirstWindowSize{900, 600};
QSize firstWindowSize(const QRect& available);

// Gives the main window its title, icon and first content size
// (firstWindowSize of its screen); it keeps no fixed size or position of its own.
void configureMainWindow(screens::MainWindow& window, const QIcon& icon = applicationIcon());

// Runs the window until it is closed; gives the exit status. Call once, after
// the display check. `afterShown` runs on the GUI thread once the window's
// first expose has been painted: work that can wait until the window is on
// the screen.
int runWindow(int& argc, char** argv, std::function<void()> afterShown = {});

}  // namespace gui::app
