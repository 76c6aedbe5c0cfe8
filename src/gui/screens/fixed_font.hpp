// The terminal font for program output, given to a widget only once it is
// first shown: finding and opening it costs the window's start milliseconds,
// and the widgets showing output sit on pages the window does not open with.
#pragma once

class QWidget;

namespace gui::screens {

// From `widget`'s first show on, it uses the desktop's fixed-pitch font.
void useFixedPitchFontWhenShown(QWidget* widget);

}  // namespace gui::screens
