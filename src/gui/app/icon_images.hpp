// The images of the window icon, decoded with libpng straight from the
// compiled-in resources. No Qt image plugin is involved, so it is safe on any
// thread and before the application object exists: the start decodes them
// while Qt connects to the display, instead of after.
#pragma once

#include <QImage>
#include <QList>

namespace gui::app {

// The edges of the icon's square images, smallest first.
inline constexpr int kIconEdges[] = {16, 32, 48, 64, 128, 256};

// One image for each of kIconEdges, in straight (not premultiplied) ARGB32, as
// the X11 window icon wants them; a null image for one that could not be read.
QList<QImage> decodeIconImages();

}  // namespace gui::app
