// The program's own icons (drawn for Harvora, built in as resources) and their loading.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Controls {

enum class IconId { Find, Save, SeoTool, Update, Feedback, About, Exit, Window, Banner };

// The resource path of an icon, e.g. ":/icons/find.svg".
[[nodiscard]] QString IconResource(IconId id);

// The natural size of an SVG or bitmap file; empty when it cannot be read.
[[nodiscard]] QSize NaturalImageSize(const QString& path);

// The image rendered at a size (its natural size when size is empty); null when unreadable.
[[nodiscard]] QPixmap RenderImage(const QString& path, QSize size = {});

// The icon with pixmaps for the usual icon sizes.
[[nodiscard]] QIcon LoadIcon(IconId id);

}  // namespace Controls
