// A tooltip that shows RTF texts (bold titles, paragraphs) formatted, and plain texts as they
// are: shown when the mouse rests on one of its tools, sized to the narrowest box that needs no
// more lines than the widest allowed one, and placed below the cursor on the cursor's screen.
#pragma once

#include <QHash>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

namespace Controls {

class CRichToolTipCtrl final : public QWidget {
    Q_OBJECT

public:
    // The tip lives as long as owner. Its maximum width starts as half the primary screen's.
    explicit CRichToolTipCtrl(QWidget* owner);

    // The tip of a widget; a later call replaces the text. The tool's own Qt tooltip is
    // suppressed.
    void AddTool(QWidget* tool, const QString& text);

    void SetInitialDelay(int ms) { m_initialDelay = ms; }
    void SetAutoPopDelay(int ms) { m_hideTimer.setInterval(ms); }
    void Activate(bool active);
    void SetMaxTipWidth(int width) { m_maxTipWidth = width; }
    [[nodiscard]] int MaxTipWidth() const { return m_maxTipWidth; }

    // Loads a text into the tip's document, as RTF when it reads as RTF, else as plain text.
    void StreamTipText(const QString& text);
    // The box the loaded text needs: the narrowest width (up to twice the maximum tip width)
    // that needs no more height than the maximum width, plus 2 pixels each way.
    QSize FitRichEditSize();

    // Shows the tool's tip for a cursor at a global position; hides it again after the
    // automatic-hide delay.
    void ShowTip(QWidget* tool, QPoint cursor);
    void HideTip();

    [[nodiscard]] const QTextDocument& Document() const { return m_document; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int HeightAt(int width);
    void OnShowTimer();

    QTextDocument m_document;
    QSize m_sizeTip;
    QHash<QWidget*, QString> m_tools;
    QPointer<QWidget> m_pendingTool;
    QPointer<QWidget> m_shownTool;
    QTimer m_showTimer;
    QTimer m_hideTimer;
    int m_initialDelay = 100;
    int m_maxTipWidth = -1;
    bool m_active = true;
};

}  // namespace Controls
