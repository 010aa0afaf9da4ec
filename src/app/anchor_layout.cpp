// Anchored geometry and the dialog's resize handling.
#include "app/anchor_layout.h"

#include <QEvent>
#include <QSizeGrip>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace App {
namespace {

// Shifts an edge by the anchor's share of the size change, rounded to the nearest pixel: an edge
// at 100 with factor 0.5 and a change of 31 moves to 100 + lround(15.5) = 116.
int Moved(int edge, double factor, int change) {
    return edge + static_cast<int>(std::lround(factor * change));
}

}  // namespace

QRect AnchoredGeometry(const QRect& initial, const Anchors& anchors, QSize delta) {
    // Exclusive right and bottom edges, so a control that follows both edges keeps its size.
    const int left = Moved(initial.x(), anchors.left, delta.width());
    const int top = Moved(initial.y(), anchors.top, delta.height());
    // With left anchor 0 and right anchor 1, a control at x 10 with width 50 and a width change of
    // 30 keeps left 10, gets right 90 and so width 80.
    const int right = Moved(initial.x() + initial.width(), anchors.right, delta.width());
    const int bottom = Moved(initial.y() + initial.height(), anchors.bottom, delta.height());
    // Clamped at zero, so a left edge that follows further than the right, as with anchors left 1
    // and right 0, gives width 0 rather than a negative one.
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

CResizeLayout::CResizeLayout(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

void CResizeLayout::Init() {
    // Every later delta is measured from this size, so Init must run while the dialog still has
    // its first size.
    m_baseSize = m_dialog->size();
    m_dialog->setMinimumSize(m_baseSize);
    if (!m_grip) {
        m_grip = new QSizeGrip(m_dialog);
        m_grip->resize(kGripSize, kGripSize);
    }
    m_dialog->installEventFilter(this);
    Apply();
}

void CResizeLayout::SetAnchor(QWidget* control, const Anchors& anchors) {
    // Only appends, so the control keeps its geometry until the next Apply; a control anchored
    // twice has two entries, and the later one is applied last.
    m_anchored.push_back({control, control->geometry(), anchors});
}

bool CResizeLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dialog && event->type() == QEvent::Resize) {
        Apply();
    }
    // Returns the base result, so the resize still reaches the dialog; the filter only watches.
    return QObject::eventFilter(watched, event);
}

void CResizeLayout::Apply() {
    const QSize delta = m_dialog->size() - m_baseSize;
    for (const Anchored& item : m_anchored) {
        item.control->setGeometry(AnchoredGeometry(item.initial, item.anchors, delta));
    }
    if (m_grip) {
        // The grip is moved after the controls and raised, so it stays on top of a control
        // stretched under the corner.
        m_grip->move(m_dialog->width() - kGripSize, m_dialog->height() - kGripSize);
        m_grip->raise();
    }
}

}  // namespace App
