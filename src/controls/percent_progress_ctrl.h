// A progress bar that keeps its own range, position and step and paints the done part and the
// rest in two colours, with the percentage (or a caption) written across the whole bar in the
// opposite colour on each side of the boundary.
#pragma once

#include <QColor>
#include <QWidget>

namespace Controls {

class CPercentProgressCtrl final : public QWidget {
    Q_OBJECT

public:
    explicit CPercentProgressCtrl(QWidget* parent = nullptr);

    // No repaint: the next position change or paint shows the new range.
    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;

    // Each returns the previous position. The bar repaints at once, and only when its width in
    // pixels changes.
    int SetPos(int pos);
    [[nodiscard]] int GetPos() const { return m_nPos; }
    int OffsetPos(int delta);
    int StepIt();
    int SetStep(int step);

    // An invalid QColor means the default: the palette's highlight for the bar, its base for the
    // background, and for the text the colour of the other side. Each returns the previous value.
    QColor SetBarColour(const QColor& colour);
    QColor SetBackColour(const QColor& colour);
    QColor SetTextColour(const QColor& colour);

    // Text drawn instead of the percentage while not empty.
    void SetCaption(const QString& caption);
    [[nodiscard]] QString Caption() const { return m_strCaption; }
    void ShowPercentText(bool show);

    // A vertical bar fills from the bottom and shows no text.
    void SetVertical(bool vertical);

    // A one-pixel frame in the palette's window-text colour around the bar, as a bordered control
    // of the dialog has; the bar, its text and the width a position maps to lie inside it.
    void SetBorder(bool border);
    [[nodiscard]] bool HasBorder() const { return m_bBorder; }

    // The text the bar shows at present: the caption or "<percent>%".
    [[nodiscard]] QString DisplayText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] bool HasRange() const { return m_nLower < m_nUpper; }
    [[nodiscard]] double Fraction() const;
    QColor ReplaceColour(QColor& member, const QColor& colour);

    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    int m_nStep = 1;
    QString m_strCaption;
    bool m_bShowText = true;
    bool m_bVertical = false;
    bool m_bBorder = false;
    int m_nLastBarWidth = -1;
    QColor m_clrBar;
    QColor m_clrBack;
    QColor m_clrText;
};

}  // namespace Controls
