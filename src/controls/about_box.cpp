// The About box.
#include "controls/about_box.h"

#include "controls/dialog_units.h"
#include "controls/icons.h"
#include "controls/link_label.h"

#include <QLabel>
#include <QPushButton>

namespace Controls {

// Every child is placed in dialog units of the dialog's own font, so setFont must come before
// units is built from font(). If the order were swapped, each position would be scaled to the
// parent's font instead.
CAboutBox::CAboutBox(const QString& url, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Harvora Enterprise Edition"));
    setFont(DialogUnits::DialogFont(QStringLiteral("MS Sans Serif"), 8));
    const DialogUnits units(font());

    auto* icon = new QLabel(this);
    // The label's rectangle in pixels is also the size the icon is rendered at, so the image fills
    // the label without being scaled again.
    const QRect iconRect = units.ToPixels(11, 17, 20, 20);
    icon->setGeometry(iconRect);
    icon->setPixmap(RenderImage(IconResource(IconId::Window), iconRect.size()));

    auto* name = new QLabel(QStringLiteral("Harvora Enterprise Edition V2.5"), this);
    name->setGeometry(units.ToPixels(40, 10, 161, 10));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(units.ToPixels(209, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    m_link = new CLinkLabel(url, this);
    m_link->setGeometry(units.ToPixels(40, 42, 133, 10));
    m_link->SetUrl(url);
    m_link->EnableTip(true);
    m_link->SetTipText(QStringLiteral("Click Here to go ") + url);

    // Only the width and height of this rectangle at the origin are used. The same size is the
    // minimum, so the size grip can enlarge the box but never shrink it.
    const QSize size = units.ToPixels(0, 0, 266, 103).size();
    resize(size);
    setMinimumSize(size);
    setSizeGripEnabled(true);
    setWindowIcon(LoadIcon(IconId::Window));
    // Focus goes to OK once every child exists, so the keyboard acts on OK at once.
    ok->setFocus();
}

}  // namespace Controls
