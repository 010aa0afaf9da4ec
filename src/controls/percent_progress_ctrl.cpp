// The text progress bar.
#include "controls/percent_progress_ctrl.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Controls {
namespace {

// A position far outside the range must not overflow pixel or percent arithmetic.
constexpr double kFarOutside = 1e7;

int Truncated(double value) {
    // Clamps before truncating toward zero, so 1e12 becomes 10000000 and -0.7 becomes 0, and the
    // cast to int cannot overflow.
    return static_cast<int>(std::trunc(std::clamp(value, -kFarOutside, kFarOutside)));
}

}  // namespace

CPercentProgressCtrl::CPercentProgressCtrl(QWidget* parent) : QWidget(parent) {}

void CPercentProgressCtrl::SetRange(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
}

void CPercentProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = m_nLower;
    upper = m_nUpper;
}

double CPercentProgressCtrl::Fraction() const {
    // Computed in double so the span cannot overflow even for a range like INT_MIN..INT_MAX. Every
    // caller checks HasRange first, since an empty or reversed range would divide by zero or by a
    // negative span.
    return (static_cast<double>(m_nPos) - m_nLower) / (static_cast<double>(m_nUpper) - m_nLower);
}

int CPercentProgressCtrl::SetPos(int pos) {
    const int old = m_nPos;
    m_nPos = pos;
    // An empty range draws nothing, so every position there has the width 0.
    const int barWidth = HasRange() ? Truncated(Fraction() * contentsRect().width()) : 0;
    if (barWidth != m_nLastBarWidth) {
        m_nLastBarWidth = barWidth;
        repaint();
    }
    return old;
}

int CPercentProgressCtrl::OffsetPos(int delta) {
    // The sum is done in unsigned arithmetic, so a delta that would overflow int wraps around
    // instead of being undefined behaviour.
    return SetPos(static_cast<int>(static_cast<unsigned>(m_nPos) + delta));
}

int CPercentProgressCtrl::StepIt() {
    return OffsetPos(m_nStep);
}

int CPercentProgressCtrl::SetStep(int step) {
    return std::exchange(m_nStep, step);
}

QColor CPercentProgressCtrl::ReplaceColour(QColor& member, const QColor& colour) {
    // update only schedules a paint, so the new colour is in place by the time the widget is
    // drawn.
    update();
    return std::exchange(member, colour);
}

QColor CPercentProgressCtrl::SetBarColour(const QColor& colour) {
    return ReplaceColour(m_clrBar, colour);
}

QColor CPercentProgressCtrl::SetBackColour(const QColor& colour) {
    return ReplaceColour(m_clrBack, colour);
}

QColor CPercentProgressCtrl::SetTextColour(const QColor& colour) {
    return ReplaceColour(m_clrText, colour);
}

void CPercentProgressCtrl::SetCaption(const QString& caption) {
    if (caption != m_strCaption) {
        m_strCaption = caption;
        update();
    }
}

void CPercentProgressCtrl::ShowPercentText(bool show) {
    if (show != m_bShowText) {
        m_bShowText = show;
        update();
    }
}

void CPercentProgressCtrl::SetVertical(bool vertical) {
    m_bVertical = vertical;
    m_nLastBarWidth = -1;
    update();
}

void CPercentProgressCtrl::SetBorder(bool border) {
    if (border != m_bBorder) {
        m_bBorder = border;
        const int margin = border ? 1 : 0;
        // The margins shrink contentsRect, which SetPos and paintEvent both map positions into, so
        // the cached bar width is reset below.
        setContentsMargins(margin, margin, margin, margin);
        m_nLastBarWidth = -1;
        update();
    }
}

QString CPercentProgressCtrl::DisplayText() const {
    if (!m_strCaption.isEmpty()) {
        return m_strCaption;
    }
    // The percentage is truncated, so 99.9 shows as 99% and only a position at or past the upper
    // end shows 100% or more.
    return QStringLiteral("%1%").arg(HasRange() ? Truncated(Fraction() * 100) : 0);
}

void CPercentProgressCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cached width was measured for the old size; resetting it keeps the next SetPos from
    // being skipped because its width matches a stale value.
    m_nLastBarWidth = -1;
}

void CPercentProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bBorder) {
        // The frame belongs to the control, not to the bar: it is there even with an empty range.
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (!HasRange()) {
        return;
    }
    const QColor bar = m_clrBar.isValid() ? m_clrBar : palette().color(QPalette::Highlight);
    const QColor back = m_clrBack.isValid() ? m_clrBack : palette().color(QPalette::Base);
    const double f = Fraction();

    const QRect client = contentsRect();
    QRect done = client;
    QRect rest = client;
    if (m_bVertical) {
        // Example: height 50 and fraction 0.4 give a done part of the bottom 20 rows; max keeps a
        // position below the range from giving a negative height.
        done.setTop(done.y() + done.height() - std::max(0, Truncated(done.height() * f)));
        rest.setBottom(done.top() - 1);
    } else {
        // Fills from the left; the rest starts at the first pixel after the done part.
        done.setWidth(std::max(0, Truncated(done.width() * f)));
        rest.setLeft(done.x() + done.width());
    }
    // A position past the upper end makes the done part larger than the client area; the
    // border stays.
    done &= client;
    rest &= client;

    painter.fillRect(done, bar);
    painter.fillRect(rest, back);
    if (!m_bShowText || m_bVertical) {
        return;
    }
    const QString text = DisplayText();
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    // The text is drawn twice over the whole contents, clipped once to each part, so a glyph
    // crossing the boundary is split between the two contrasting colours.
    painter.setClipRect(done);
    painter.setPen(m_clrText.isValid() ? m_clrText : back);
    painter.drawText(client, flags, text);
    painter.setClipRect(rest);
    painter.setPen(m_clrText.isValid() ? m_clrText : bar);
    painter.drawText(client, flags, text);
}

}  // namespace Controls
