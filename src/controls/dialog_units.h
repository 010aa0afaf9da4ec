// Dialog units to pixels: dialog layouts are given in units of the dialog font (a quarter of its
// average character width across, an eighth of its height down), so they scale with the font.
#pragma once

#include <QFont>
#include <QRect>

namespace Controls {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    [[nodiscard]] int X(int units) const;
    [[nodiscard]] int Y(int units) const;
    [[nodiscard]] QRect ToPixels(int x, int y, int width, int height) const;

    // The font's average character width and its height, in pixels.
    [[nodiscard]] int BaseX() const { return m_baseX; }
    [[nodiscard]] int BaseY() const { return m_baseY; }

    // A font by family and point size that falls back to a close sans-serif face where the family
    // is not installed.
    [[nodiscard]] static QFont DialogFont(const QString& family, int pointSize);

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace Controls
