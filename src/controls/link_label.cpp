// The hyperlink label.
#include "controls/link_label.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace Controls {

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    // Puts the initial link colour into the palette, so the text is blue before any mouse event
    // arrives.
    ApplyColour();
}

void CLinkLabel::SetTipText(const QString& text) {
    if (m_bTipEnabled) {
        setToolTip(text);
    }
}

bool CLinkLabel::OpenUrl(const QString& address) {
    return QDesktopServices::openUrl(QUrl(address));
}

QColor CLinkLabel::TextColour() const {
    // A visited link keeps its colour while hovered; the hover colour applies only to links not
    // yet clicked.
    if (m_bVisited) {
        return kVisitedColour;
    }
    return m_bOverLink ? kHoverColour : kLinkColour;
}

void CLinkLabel::ApplyColour() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, TextColour());
    setPalette(colours);
}

void CLinkLabel::SetOverLink(bool over) {
    // Acts only on a change, so repeated enter or leave events cost no palette change and no
    // repaint.
    if (over != m_bOverLink) {
        m_bOverLink = over;
        ApplyColour();
        repaint();
    }
}

void CLinkLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    SetOverLink(true);
}

void CLinkLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    SetOverLink(false);
}

void CLinkLabel::mousePressEvent(QMouseEvent* event) {
    // Any other button clears the flag, so a release counts as a click only after a left press.
    m_bPressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Pressing on the label, dragging out and releasing outside its rectangle opens nothing and
    // leaves the visited state alone.
    const bool click = m_bPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_bPressed = false;
    if (!click) {
        return;
    }
    // Visited even when the desktop cannot open the address: the user did follow the link.
    OpenUrl(m_strUrl);
    m_bVisited = true;
    ApplyColour();
    update();
}

}  // namespace Controls
