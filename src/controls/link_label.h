// A text label that behaves as a hyperlink: underlined, blue, red while the mouse is over it,
// dark blue once clicked, a hand cursor, an optional tooltip, and the address opened in the
// desktop's browser on a click.
#pragma once

#include <QColor>
#include <QLabel>

namespace Controls {

class CLinkLabel final : public QLabel {
    Q_OBJECT

public:
    explicit CLinkLabel(const QString& text = {}, QWidget* parent = nullptr);

    void SetUrl(const QString& url) { m_strUrl = url; }
    [[nodiscard]] QString Url() const { return m_strUrl; }
    void EnableTip(bool enable) { m_bTipEnabled = enable; }
    // Takes effect only while the tip is enabled.
    void SetTipText(const QString& text);

    // Asks the desktop to open an address; true when it accepted.
    static bool OpenUrl(const QString& address);

    [[nodiscard]] bool IsVisited() const { return m_bVisited; }
    [[nodiscard]] bool IsOverLink() const { return m_bOverLink; }
    // The colour the text has in the present state.
    [[nodiscard]] QColor TextColour() const;

    static constexpr QColor kLinkColour{0, 0, 255};
    static constexpr QColor kHoverColour{255, 0, 0};
    static constexpr QColor kVisitedColour{5, 34, 143};

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetOverLink(bool over);
    void ApplyColour();

    QString m_strUrl;
    bool m_bOverLink = false;
    bool m_bVisited = false;
    bool m_bTipEnabled = false;
    bool m_bPressed = false;
};

}  // namespace Controls
