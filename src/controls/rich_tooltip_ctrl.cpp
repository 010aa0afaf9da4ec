// The rich tooltip.
#include "controls/rich_tooltip_ctrl.h"

#include "controls/rtf_document.h"
#include "controls/tip_placement.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include <cmath>

namespace Controls {
namespace {

// Offset of the text from the box's top-left corner, past the 1-pixel frame drawn at the edge.
constexpr int kTextInset = 3;

// Falls back to a fixed 640 by 480 area when Qt reports no primary screen, so sizing and placement
// still get a non-empty rectangle.
QRect PrimaryScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 640, 480);
}

}  // namespace

CRichToolTipCtrl::CRichToolTipCtrl(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), m_maxTipWidth(PrimaryScreenGeometry().width() / 2) {
    // The tip is shown without becoming the active window, so keyboard focus stays where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(QToolTip::font());
    setPalette(QToolTip::palette());
    // No document margin, so FitRichEditSize measures the text alone and paintEvent adds the inset
    // itself.
    m_document.setDocumentMargin(0);
    QTextOption option = m_document.defaultTextOption();
    // A word wider than the box is broken anywhere instead of running past it, so a narrower width
    // never leaves text outside the box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document.setDefaultTextOption(option);

    m_showTimer.setSingleShot(true);
    m_hideTimer.setSingleShot(true);
    // Default automatic-hide delay in milliseconds until SetAutoPopDelay changes it; ShowTip
    // restarts this timer every time.
    m_hideTimer.setInterval(32767);
    connect(&m_showTimer, &QTimer::timeout, this, &CRichToolTipCtrl::OnShowTimer);
    connect(&m_hideTimer, &QTimer::timeout, this, &CRichToolTipCtrl::HideTip);
}

void CRichToolTipCtrl::AddTool(QWidget* tool, const QString& text) {
    // The filter and the destroyed hook are installed only on the first call for a tool, so
    // repeated calls just replace the text.
    if (!m_tools.contains(tool)) {
        tool->installEventFilter(this);
        // Drops the tool's entry when it is destroyed; the QPointer members clear themselves.
        connect(tool, &QObject::destroyed, this, [this, tool] { m_tools.remove(tool); });
    }
    m_tools.insert(tool, text);
}

void CRichToolTipCtrl::Activate(bool active) {
    m_active = active;
    if (!active) {
        HideTip();
    }
}

void CRichToolTipCtrl::StreamTipText(const QString& text) {
    // The tooltip font becomes the document default before loading, so runs that set only weight
    // or style are drawn in it.
    m_document.setDefaultFont(font());
    LoadTipText(m_document, text);
}

int CRichToolTipCtrl::HeightAt(int width) {
    m_document.setTextWidth(width);
    return static_cast<int>(std::ceil(m_document.size().height()));
}

QSize CRichToolTipCtrl::FitRichEditSize() {
    // A negative maximum, which SetMaxTipWidth can set, means the whole primary screen width.
    const int maxWidth = m_maxTipWidth < 0 ? PrimaryScreenGeometry().width() : m_maxTipWidth;
    int lo = 0;
    // Binary search over widths 0 to twice the maximum. The first probe lands exactly on the
    // maximum, and its height becomes the target; a taller probe moves right, one no taller moves
    // left. With a maximum of 300, the first probe is 300; if 150 then gives the same height, the
    // search continues below 149.
    int hi = 2 * maxWidth;
    int best = 0;
    QSize probe;
    do {
        const int mid = (lo + hi) / 2;
        probe = QSize(mid, HeightAt(mid));
        if (best == 0) {
            best = probe.height();
        }
        if (probe.height() > best) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    } while (lo < hi);
    // The loop can end on a probe that was too tall; the width one past hi is then taken instead.
    if (probe.height() > best) {
        probe = QSize(hi + 1, HeightAt(hi + 1));
    }
    // HeightAt left the document at the last probe's width, so it is laid out again at the box's
    // width for painting.
    m_sizeTip = probe + QSize(2, 2);
    m_document.setTextWidth(m_sizeTip.width());
    return m_sizeTip;
}

void CRichToolTipCtrl::ShowTip(QWidget* tool, QPoint cursor) {
    const QString text = m_tools.value(tool);
    StreamTipText(text);
    const QSize box = TipBoxSize(FitRichEditSize(), text);
    // Every screen's geometry is collected for ScreenAreaFor, with the primary screen's passed
    // separately.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->geometry());
    }
    const QRect area = ScreenAreaFor(cursor, PrimaryScreenGeometry(), screens);
    // Set before showing, so later moves over the same tool, seen in eventFilter, leave the tip
    // alone.
    m_shownTool = tool;
    setGeometry(QRect(PlaceTip(cursor, box, area), box));
    show();
    update();
    m_hideTimer.start();
}

void CRichToolTipCtrl::HideTip() {
    m_showTimer.stop();
    m_hideTimer.stop();
    m_shownTool = nullptr;
    hide();
}

void CRichToolTipCtrl::OnShowTimer() {
    // During the delay the mouse may have left, or the tool may have been destroyed, which nulls
    // the QPointer; the tip appears only if the tool is still under the mouse.
    if (m_active && m_pendingTool && m_pendingTool->underMouse()) {
        ShowTip(m_pendingTool, QCursor::pos());
    }
}

bool CRichToolTipCtrl::eventFilter(QObject* watched, QEvent* event) {
    auto* tool = qobject_cast<QWidget*>(watched);
    if (!tool || !m_tools.contains(tool)) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        // Swallows the tool's own Qt tooltip event so only this tip appears.
        case QEvent::ToolTip:
            return true;
        case QEvent::Enter:
        case QEvent::MouseMove:
            // Each enter or move over a tool whose tip is not showing restarts the show timer, so
            // the tip appears only after the mouse rests for the initial delay; a tip still
            // showing for another tool is hidden first.
            if (m_active && !(isVisible() && m_shownTool == tool)) {
                if (isVisible()) {
                    HideTip();
                }
                m_pendingTool = tool;
                m_showTimer.start(m_initialDelay);
            }
            break;
        // Any of these on the pending or shown tool cancels both the pending show and the visible
        // tip; events on other tools leave them alone.
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::Hide:
            if (m_pendingTool == tool || m_shownTool == tool) {
                m_pendingTool = nullptr;
                HideTip();
            }
            break;
        default:
            break;
    }
    // Events are only watched here; apart from ToolTip above, none is consumed.
    return QWidget::eventFilter(watched, event);
}

void CRichToolTipCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::ToolTipText));
    // The frame rectangle is shrunk by one on the right and bottom so the 1-pixel pen stays inside
    // the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The box is 5 pixels larger than the text and its frame need; part of that becomes a margin
    // on the left and top so the text does not touch the frame.
    const QPoint origin(kTextInset, kTextInset);
    painter.translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    // Text without a colour of its own is drawn in the tooltip text colour.
    context.palette.setColor(QPalette::Text, palette().color(QPalette::ToolTipText));
    // The clip is the area inside the frame, shifted into document coordinates to match the
    // translate.
    context.clip = QRectF(rect().adjusted(1, 1, -1, -1)).translated(-origin);
    m_document.documentLayout()->draw(&painter, context);
}

}  // namespace Controls
