// Reading the icon's PNG images through libpng's simplified interface.
#include "gui/app/icon_images.hpp"

#include <png.h>

#include <QByteArray>
#include <QResource>
#include <QString>
#include <QtGlobal>

#include "gui/app/identity.hpp"

// The resources live in a static library, whose registration the linker would
// otherwise drop; Q_INIT_RESOURCE must be used outside any namespace.
static void registerCompiledInResources() { Q_INIT_RESOURCE(resources); }

namespace gui::app {

namespace {

QString iconPath(int edge) {
    const QString size = QString::number(edge);
    return QString::fromUtf8(kIconResourcePrefix) + size + QLatin1Char('x') + size +
           QStringLiteral("/apps/") + QString::fromUtf8(kIdentifier) + QStringLiteral(".png");
}

// The bytes of a QImage::Format_ARGB32 pixel in memory order.
constexpr png_uint_32 kArgb32Layout = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;

QImage decodePng(const QByteArray& bytes, int edge) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), static_cast<size_t>(bytes.size())))
        return {};
    // Compiled in, but checked all the same: a wrong size would be a broken build.
    if (png.width != static_cast<png_uint_32>(edge) || png.height != static_cast<png_uint_32>(edge)) {
        png_image_free(&png);
        return {};
    }
    png.format = kArgb32Layout;
    QImage image(edge, edge, QImage::Format_ARGB32);
    if (image.isNull() || !png_image_finish_read(&png, nullptr, image.bits(),
                                                 static_cast<png_int_32>(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

}  // namespace

QList<QImage> decodeIconImages() {
    registerCompiledInResources();
    QList<QImage> images;
    for (const int edge : kIconEdges) {
        const QResource resource(iconPath(edge));
        images << decodePng(resource.uncompressedData(), edge);
    }
    return images;
}

}  // namespace gui::app
