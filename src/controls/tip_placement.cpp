// Size and position of the rich tooltip.
#include "controls/tip_placement.h"

#include <algorithm>
#include <limits>

namespace Controls {
namespace {

// Squared distance from a point to a rectangle (0 inside).
qint64 DistanceSquared(QPoint point, QRect rect) {
    // Each axis counts only the part outside the rectangle: left of it measures to left(), right
    // of it to right() (its last pixel), and inside the span the max gives 0. The squares are
    // taken in qint64, so large offsets do not overflow int.
    const qint64 dx = point.x() < rect.left() ? rect.left() - point.x() : std::max(0, point.x() - rect.right());
    const qint64 dy = point.y() < rect.top() ? rect.top() - point.y() : std::max(0, point.y() - rect.bottom());
    return dx * dx + dy * dy;
}

}  // namespace

QSize TipBoxSize(QSize fitted, QStringView text) {
    QSize box = fitted + QSize(5, 5);
    // Only the first "\q" in the text is looked at. For example, fitted 100x20 with "\qc" first
    // gives 110x25, and with "\ql" first it gives 105x25.
    const qsizetype at = text.indexOf(u"\\q");
    if (at >= 0 && at + 2 < text.size() && (text[at + 2] == u'r' || text[at + 2] == u'c')) {
        box.rwidth() += 5;
    }
    return box;
}

QRect ScreenAreaFor(QPoint cursor, QRect primary, const QList<QRect>& screens) {
    if (primary.contains(cursor)) {
        return primary;
    }
    QRect nearest = primary;
    // Starting at the largest qint64 lets the first screen always win. With no screens, the
    // primary is returned. A screen under the cursor scores 0, and ties keep the earlier screen
    // because the test is strict.
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QRect& screen : screens) {
        const qint64 distance = DistanceSquared(cursor, screen);
        if (distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    return nearest;
}

QPoint PlaceTip(QPoint cursor, QSize box, QRect area) {
    QPoint at(cursor.x(), cursor.y() + kTipCursorGap);
    // These are one past the last pixel, so a box that ends exactly on the edge fits. For example,
    // area x 0 width 1920, cursor x 1800, box 200: 2000 > 1920, so x becomes 1720.
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    if (at.x() + box.width() > right) {
        at.setX(std::max(area.left(), right - box.width()));
    }
    if (at.y() + box.height() > bottom) {
        // The flipped tip ends kTipCursorGap above the cursor. The max keeps it below the top
        // edge, and it may then cover the cursor.
        at.setY(std::max(area.top(), cursor.y() - box.height() - kTipCursorGap));
    }
    return at;
}

}  // namespace Controls
