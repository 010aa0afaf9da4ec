// Owner-drawn push buttons with an icon left of the caption. In the flat look they show only icon
// and caption at rest and a highlighted background while the mouse is over them (and the
// application is active) or while pressed. CRoundImageButton's highlight is a filled rounded
// rectangle with a thin black outline.
#pragma once

#include <QIcon>
#include <QPushButton>

#include <array>

namespace Controls {

class CImageButton : public QPushButton {
    Q_OBJECT

public:
    // State colour indexes.
    enum StateColour { HoverBack = 0, HoverText = 1, NormalBack = 2, NormalText = 3, FocusBack = 4, FocusText = 5 };

    explicit CImageButton(const QString& caption = {}, QWidget* parent = nullptr);

    void SetFlatLook(bool flat, bool repaint = true);
    // 0, or 3 with nothing changed when the index is not 0..5.
    int SetStateColour(int index, const QColor& colour, bool repaint = true);
    [[nodiscard]] QColor StateColour(int index) const { return m_colours.at(index); }
    // The palette's button face and button text for all six.
    void RestoreDefaultColours(bool repaint = true);

    // The normal icon, and one shown at rest instead of it (may be null), at their given size.
    void AttachIcons(const QIcon& normal, const QIcon& second, QSize size);
    // Icons from image files or resources (SVG or bitmap) at their natural size. False, and
    // the button without icons, when the normal one cannot be read.
    bool LoadIcons(const QString& normal, const QString& second = {});

    void SetDrawBorder(bool draw) { m_bDrawBorder = draw; }
    void SetDrawFlatFocus(bool draw) { m_bDrawFlatFocus = draw; }
    [[nodiscard]] bool IsHovering() const { return m_bHovering; }

protected:
    virtual void PaintBackground(QPainter& painter, const QRect& rect);
    virtual void PaintBorder(QPainter& painter, const QRect& rect);
    [[nodiscard]] bool IsFlat() const { return m_bFlatLook; }
    [[nodiscard]] bool IsPressedLook() const;

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void EndHover();
    void DrawIcon(QPainter& painter, const QRect& rect, QRect& captionRect, bool pressed) const;
    void DrawCaption(QPainter& painter, QRect captionRect, bool pressed) const;

    bool m_bFlatLook = true;
    bool m_bHovering = false;
    bool m_bDrawBorder = true;
    bool m_bDrawFlatFocus = false;
    std::array<QColor, 6> m_colours;
    QIcon m_normalIcon;
    QIcon m_secondIcon;
    QSize m_iconSize;
};

class CRoundImageButton final : public CImageButton {
    Q_OBJECT

public:
    using CImageButton::CImageButton;
    void SetRoundedCorners(bool rounded, bool repaint = true);

protected:
    void PaintBackground(QPainter& painter, const QRect& rect) override;
    void PaintBorder(QPainter&, const QRect&) override {}

private:
    bool m_bRoundedCorners = false;
};

}  // namespace Controls
