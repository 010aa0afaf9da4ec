// Dialog unit conversion.
#include "controls/dialog_units.h"

#include <QFontMetrics>

#include <algorithm>

namespace Controls {
namespace {

// value * numerator / denominator rounded to the nearest integer.
int ScaleRounded(int value, int numerator, int denominator) {
    // The product is taken in 64 bits so that a large value times a base cannot overflow int
    // before the division.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Halves round away from zero on both signs: ScaleRounded(2, 1, 4) is (2 + 2) / 4 = 1 and
    // ScaleRounded(-2, 1, 4) is (-2 - 2) / 4 = -1, where truncation alone gives 0 for both.
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The alphabet's advance over 26 is the average width, then halved and rounded up: 364 pixels
    // gives 14, then (14 + 1) / 2 = 7. Both bases are at least 1, so no control gets a zero size.
    m_baseX = std::max(1, (alphabet / 26 + 1) / 2);
    m_baseY = std::max(1, metrics.height());
}

int DialogUnits::X(int units) const {
    // With m_baseX 7, X(40) is (280 + 2) / 4 = 70 pixels.
    return ScaleRounded(units, m_baseX, 4);
}

int DialogUnits::Y(int units) const {
    return ScaleRounded(units, m_baseY, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
}

QFont DialogUnits::DialogFont(const QString& family, int pointSize) {
    QFont font(family, pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace Controls
