// The resizable-dialog layer of the main window: controls anchored to the window's edges follow
// them when the window is resized, the window cannot shrink below its first size, and a size grip
// sits in the bottom-right corner.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QSizeGrip;
class QWidget;

namespace App {

// How far each edge of a control follows the window: 0 keeps it, 1 moves it by the whole change
// of the client width (left, right) or height (top, bottom).
struct Anchors {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// The geometry of a control that had `initial` when the client area had its first size and the
// client area has since grown by delta (negative when it shrank).
[[nodiscard]] QRect AnchoredGeometry(const QRect& initial, const Anchors& anchors, QSize delta);

class CResizeLayout final : public QObject {
    Q_OBJECT

public:
    // Side of the square size grip in pixels.
    static constexpr int kGripSize = 16;

    // Watches the dialog's resizes; the layout lives as long as the dialog.
    explicit CResizeLayout(QWidget* dialog);

    // Records the dialog's present client size as the base of every later move and as its minimum
    // size, and places the size grip. Run once, after the controls have their first geometry.
    void Init();
    // The control's present geometry is its base (call while the dialog has its base size); it
    // follows the edges by the anchors.
    void SetAnchor(QWidget* control, const Anchors& anchors);

    [[nodiscard]] QSize BaseSize() const { return m_baseSize; }
    [[nodiscard]] QSizeGrip* SizeGrip() const { return m_grip; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* control;
        QRect initial;
        Anchors anchors;
    };

    void Apply();

    QWidget* m_dialog;
    QSizeGrip* m_grip = nullptr;
    QSize m_baseSize;
    std::vector<Anchored> m_anchored;
};

}  // namespace App
