// The state colours for light and dark themes.
#include "gui/screens/state_colours.hpp"

namespace gui::screens {

namespace {

// Light text on a dark theme, dark text on a light one.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

}  // namespace

QColor goodColour(const QPalette& palette) {
    return isDark(palette) ? QColor(0x7e, 0xe0, 0x8f) : QColor(0x1e, 0x7b, 0x34);
}

QColor cautionColour(const QPalette& palette) {
    return isDark(palette) ? QColor(0xf5, 0xc2, 0x5b) : QColor(0x8a, 0x55, 0x00);
}

QColor badColour(const QPalette& palette) {
    return isDark(palette) ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x20, 0x20);
}

}  // namespace gui::screens
