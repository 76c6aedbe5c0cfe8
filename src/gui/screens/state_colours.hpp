// The colours that underline a state's word (a container's, a check's) in the
// window: each readable (4.5:1) on the rows of a light and of a dark theme.
// The word is always there beside the colour.
#pragma once

#include <QColor>
#include <QPalette>

namespace gui::screens {

// Running, passed.
QColor goodColour(const QPalette& palette);
// Worth a look: a warning.
QColor cautionColour(const QPalette& palette);
// Failing, failed.
QColor badColour(const QPalette& palette);

}  // namespace gui::screens
