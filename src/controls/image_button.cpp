// The image buttons.
#include "controls/image_button.h"

#include "controls/icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace Controls {

// Mouse tracking delivers mouseMoveEvent with no button held, which the flat look's hover needs.
// The colours are set without a repaint, since nothing is shown yet.
CImageButton::CImageButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setMouseTracking(true);
    RestoreDefaultColours(false);
}

void CImageButton::SetFlatLook(bool flat, bool repaint) {
    m_bFlatLook = flat;
    if (repaint) {
        update();
    }
}

// An index outside the colour slots changes nothing and returns 3; a stored colour returns 0.
int CImageButton::SetStateColour(int index, const QColor& colour, bool repaint) {
    if (index < 0 || index >= static_cast<int>(m_colours.size())) {
        return 3;
    }
    m_colours[index] = colour;
    if (repaint) {
        update();
    }
    return 0;
}

void CImageButton::RestoreDefaultColours(bool repaint) {
    const QColor face = palette().color(QPalette::Button);
    const QColor text = palette().color(QPalette::ButtonText);
    // Three pairs of background then text take the palette's button face and button text. Until
    // SetStateColour changes a slot, every state paints alike.
    m_colours = {face, text, face, text, face, text};
    if (repaint) {
        update();
    }
}

void CImageButton::AttachIcons(const QIcon& normal, const QIcon& second, QSize size) {
    m_normalIcon = normal;
    m_secondIcon = second;
    // A null normal icon also clears the size, so the two fields never disagree.
    m_iconSize = normal.isNull() ? QSize() : size;
    update();
}

bool CImageButton::LoadIcons(const QString& normal, const QString& second) {
    const QPixmap normalImage = RenderImage(normal);
    if (normalImage.isNull()) {
        AttachIcons({}, {}, {});
        return false;
    }
    // The second image is rendered at the normal one's natural size so both fill the same
    // rectangle. If the second image is absent or unreadable, the normal icon is used for every
    // state.
    const QPixmap secondImage = second.isEmpty() ? QPixmap() : RenderImage(second, normalImage.size());
    AttachIcons(QIcon(normalImage), secondImage.isNull() ? QIcon() : QIcon(secondImage), normalImage.size());
    return true;
}

bool CImageButton::IsPressedLook() const {
    // A checked toggle button keeps the pressed look after the mouse is released.
    return isDown() || (isCheckable() && isChecked());
}

void CImageButton::PaintBackground(QPainter& painter, const QRect& rect) {
    // Hovering and pressing share one background. Focus comes next, and only then the normal one.
    const int colour = m_bHovering || IsPressedLook() ? HoverBack : hasFocus() ? FocusBack : NormalBack;
    painter.fillRect(rect, m_colours[colour]);
}

void CImageButton::PaintBorder(QPainter& painter, const QRect& rect) {
    const bool pressed = IsPressedLook();
    // Pressing swaps light and dark, so the same lines that look raised at rest look sunken.
    const QColor topLeft = palette().color(pressed ? QPalette::Dark : QPalette::Light);
    const QColor bottomRight = palette().color(pressed ? QPalette::Light : QPalette::Dark);
    painter.setPen(topLeft);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

void CImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect item = rect();
    const bool pressed = IsPressedLook();

    // A non-flat button with focus or the default role gets a one-pixel black frame. Item then
    // shrinks by a pixel on each side so that nothing else paints over the frame.
    if (!m_bFlatLook && (hasFocus() || isDefault())) {
        painter.setPen(Qt::black);
        painter.drawRect(item.adjusted(0, 0, -1, -1));
        item.adjust(1, 1, -1, -1);
    }
    PaintBackground(painter, item);
    if (pressed) {
        // A pressed flat button with borders enabled gets the sunken border; any other pressed
        // button gets a plain dark rectangle.
        if (m_bFlatLook && m_bDrawBorder) {
            PaintBorder(painter, item);
        } else {
            painter.setPen(palette().color(QPalette::Dark));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(item.adjusted(0, 0, -1, -1));
        }
    } else if (m_bFlatLook) {
        // At rest a flat button draws its border only while hovered, so it looks like a plain
        // image until the pointer is over it.
        if (m_bHovering && m_bDrawBorder) {
            PaintBorder(painter, item);
        }
    } else {
        // The classic raised edge: two lines of light above and left, two of shadow below and right.
        const QRect inner = item.adjusted(1, 1, -1, -1);
        const std::pair<QRect, QPalette::ColorRole> light[] = {{item, QPalette::Light}, {inner, QPalette::Midlight}};
        const std::pair<QRect, QPalette::ColorRole> dark[] = {{item, QPalette::Shadow}, {inner, QPalette::Dark}};
        for (const auto& [r, role] : light) {
            painter.setPen(palette().color(role));
            painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topLeft(), r.bottomLeft());
        }
        for (const auto& [r, role] : dark) {
            painter.setPen(palette().color(role));
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomRight());
        }
    }

    // DrawIcon narrows caption when there is both an icon and text, so the text centres in the
    // space right of the icon.
    QRect caption = item;
    DrawIcon(painter, item, caption, pressed);
    if (!text().isEmpty()) {
        DrawCaption(painter, caption, pressed);
    }
    if (hasFocus() && (!m_bFlatLook || m_bDrawFlatFocus)) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus rectangle is inset three pixels to stay inside the two-pixel raised edge.
        option.rect = item.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CImageButton::DrawIcon(QPainter& painter, const QRect& rect, QRect& captionRect, bool pressed) const {
    if (m_normalIcon.isNull()) {
        return;
    }
    // The icon is centred vertically. With no text it is centred across too; otherwise it sits
    // three pixels from the left, and the caption starts three pixels past it.
    QPoint at(0, rect.top() + (rect.height() - m_iconSize.height()) / 2);
    if (text().isEmpty()) {
        at.setX(rect.left() + (rect.width() - m_iconSize.width()) / 2);
    } else {
        at.setX(rect.left() + 3);
        captionRect.setLeft(captionRect.left() + m_iconSize.width() + 3);
    }
    // Only a button held down shifts by a pixel, as the caption does; a checked button that is not
    // held stays put.
    if (isDown()) {
        at += QPoint(1, 1);
    }
    // The second icon is the resting image: hovering or pressing shows the normal one.
    const bool useSecond = !m_secondIcon.isNull() && !m_bHovering && !pressed;
    const QIcon& icon = useSecond ? m_secondIcon : m_normalIcon;
    icon.paint(&painter, QRect(at, m_iconSize), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void CImageButton::DrawCaption(QPainter& painter, QRect captionRect, bool pressed) const {
    if (isDown()) {
        captionRect.translate(1, 1);
    }
    const int flags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::TextShowMnemonic;
    // The text is measured wrapped to the caption's width, then centred in it both ways.
    QRect measured = painter.fontMetrics().boundingRect(captionRect, flags, text());
    measured.moveTo(captionRect.left() + (captionRect.width() - measured.width()) / 2,
                    captionRect.top() + (captionRect.height() - measured.height()) / 2);
    // A disabled caption is etched: a light copy one pixel down and right under a dark one,
    // ignoring the state colours.
    if (!isEnabled()) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(measured.translated(1, 1), flags, text());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(measured, flags, text());
        return;
    }
    painter.setPen(m_colours[m_bHovering || pressed ? HoverText : NormalText]);
    painter.drawText(measured, flags, text());
}

void CImageButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    // Only flat buttons track hover. A drag with the left button held cannot start a hover, but a
    // hover already shown still ends when the pointer leaves.
    if (!m_bFlatLook || ((event->buttons() & Qt::LeftButton) && !m_bHovering)) {
        return;
    }
    // Only the active window's buttons light up under the pointer.
    if (rect().contains(event->position().toPoint()) && isActiveWindow()) {
        if (!m_bHovering) {
            m_bHovering = true;
            update();
        }
    } else {
        EndHover();
    }
}

void CImageButton::EndHover() {
    // Nothing repaints unless a hover actually ends.
    if (m_bFlatLook && m_bHovering) {
        m_bHovering = false;
        update();
    }
}

void CImageButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    EndHover();
}

void CImageButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    EndHover();
}

void CImageButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // Losing activation ends the hover, since no move event will arrive to end it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        EndHover();
    } else if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // A disabled button must not keep the keyboard focus: hand it on along the tab chain,
        // or to the parent when no other control takes it.
        if (hasFocus() && !focusNextChild() && parentWidget()) {
            parentWidget()->setFocus();
        }
        // A disabled button drops its hover as well.
        EndHover();
    }
}

void CRoundImageButton::SetRoundedCorners(bool rounded, bool repaint) {
    m_bRoundedCorners = rounded;
    if (repaint) {
        update();
    }
}

void CRoundImageButton::PaintBackground(QPainter& painter, const QRect& rect) {
    // The rounded outline appears only while hovered or pressed; otherwise the base class's flat
    // fill is used.
    if (!IsHovering() && !IsPressedLook()) {
        CImageButton::PaintBackground(painter, rect);
        return;
    }
    // Saving and restoring keeps the antialiasing, brush and pen from reaching the border and
    // caption drawn after this.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(StateColour(HoverBack));
    painter.setPen(QPen(Qt::black, 1));
    // Insetting by half a pixel puts the one-pixel pen on pixel centres inside rect, so the
    // outline stays sharp instead of smearing over two pixels.
    const QRectF outline = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_bRoundedCorners) {
        painter.drawRoundedRect(outline, 4, 4);
    } else {
        painter.drawRect(outline);
    }
    painter.restore();
}

}  // namespace Controls
