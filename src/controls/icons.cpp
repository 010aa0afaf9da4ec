// Loading the built-in icons.
#include "controls/icons.h"

#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <array>

namespace Controls {
namespace {

// Only the extension decides which loader is used, in any letter case; the file's contents are not
// looked at.
bool IsSvg(const QString& path) {
    return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

}  // namespace

QString IconResource(IconId id) {
    // The names must stay in the order of IconId's enumerators, because the enum's value indexes
    // this array. at() throws std::out_of_range for a value past the ninth.
    static constexpr std::array<const char*, 9> kNames = {"find",  "save", "seo_tool", "update", "feedback",
                                                          "about", "exit", "harvora",  "banner"};
    return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(kNames.at(static_cast<size_t>(id))));
}

QSize NaturalImageSize(const QString& path) {
    if (IsSvg(path)) {
        QSvgRenderer renderer(path);
        // An SVG that fails to parse gives an empty size rather than the renderer's default.
        return renderer.isValid() ? renderer.defaultSize() : QSize();
    }
    return QImageReader(path).size();
}

QPixmap RenderImage(const QString& path, QSize size) {
    if (!IsSvg(path)) {
        QPixmap pixmap(path);
        // Bitmaps keep their aspect ratio, so the result can be smaller than size on one side. An
        // empty size or a failed load returns the pixmap as loaded.
        return size.isEmpty() || pixmap.isNull() ? pixmap
                                                 : pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    if (size.isEmpty()) {
        size = renderer.defaultSize();
    }
    QPixmap pixmap(size);
    // The pixmap starts transparent so that whatever the SVG does not cover stays see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QIcon LoadIcon(IconId id) {
    const QString path = IconResource(id);
    QIcon icon;
    // Five square renderings let QIcon pick the nearest size for each place it is shown, instead
    // of scaling a single image.
    for (int side : {16, 24, 32, 48, 64}) {
        icon.addPixmap(RenderImage(path, QSize(side, side)));
    }
    return icon;
}

}  // namespace Controls
