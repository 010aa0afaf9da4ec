// Where a rich tooltip goes and how big it is: pure functions of the cursor, the text's fitted
// size and the screens' geometry, so they can be checked on made-up screens.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringView>

namespace Controls {

// Gap between the cursor and the tip, above or below it.
inline constexpr int kTipCursorGap = 16;

// The tip's box: the fitted text size plus 5 pixels each way, and 5 more in width when the
// text's first paragraph-alignment word ("\q?") centres or right-aligns.
[[nodiscard]] QSize TipBoxSize(QSize fitted, QStringView text);

// The area the tip must stay in: the primary screen while the cursor is on it, otherwise the
// screen under the cursor or, off every screen, the one nearest to it.
[[nodiscard]] QRect ScreenAreaFor(QPoint cursor, QRect primary, const QList<QRect>& screens);

// Top-left corner of the tip: 16 pixels below the cursor; shifted left to end at the area's
// right edge; above the cursor when it would cross the bottom edge; never past the area's left
// or top edge.
[[nodiscard]] QPoint PlaceTip(QPoint cursor, QSize box, QRect area);

}  // namespace Controls
