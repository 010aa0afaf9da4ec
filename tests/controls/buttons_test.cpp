// Image buttons (colours, rounded highlight while hovering in an active window, double clicks,
// focus on disabling), the link label's states and the About box.
#include "controls/about_box.h"
#include "controls/image_button.h"
#include "controls/link_label.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace Controls {
namespace {

// Builds the event with both the local point and its global position from mapToGlobal, and
// delivers it synchronously with sendEvent, so hover and click state can be checked as soon as
// this returns. `buttons` is the set held during the event and `button` the one that changed: a
// press passes LeftButton for both, and a release passes NoButton as held but LeftButton as the
// changed button.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
               Qt::MouseButton button = Qt::NoButton) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A window of three round image buttons, shown and active.
class ButtonWindow : public testing::Test {
protected:
    void SetUp() override {
        // The layout reparents every button to `window`, so the buttons are deleted with the
        // window and need no cleanup of their own.
        auto* layout = new QVBoxLayout(&window);
        // The loop takes a reference to each pointer so that the assignment fills the array slot
        // itself.
        for (auto*& button : buttons) {
            button = new CRoundImageButton(QStringLiteral("Find"));
            button->setFixedSize(90, 34);
            // Hover uses the palette's tooltip base colour so the hover test can tell the
            // highlight from the normal face by pixel colour.
            button->SetStateColour(CImageButton::HoverBack, window.palette().color(QPalette::ToolTipBase));
            button->SetRoundedCorners(true, false);
            layout->addWidget(button);
        }
        window.show();
        window.activateWindow();
        // Stops the test here if the window never becomes active, before any hover check runs
        // against an inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    // Zero-initialised, then filled in SetUp in layout order, so buttons[1] follows buttons[0] in
    // the focus chain.
    CRoundImageButton* buttons[3] = {};
};

TEST_F(ButtonWindow, RoundedHighlightWhileHovering) {
    CRoundImageButton* button = buttons[0];
    const QColor face = button->StateColour(CImageButton::NormalBack);
    const QColor info = window.palette().color(QPalette::ToolTipBase);
    // The pixel checks below mean something only if the two colours differ.
    ASSERT_NE(face, info);

    QImage rest = button->grab().toImage();
    // (2, 17) is near the left edge at half the 34-pixel height. It lies inside the face but off
    // the outline.
    EXPECT_EQ(rest.pixelColor(2, 17), face);

    // (45, 17) is the centre of the 90x34 button, and no button is held, so this counts as
    // hovering rather than dragging.
    SendMouse(button, QEvent::MouseMove, {45, 17}, Qt::NoButton);
    ASSERT_TRUE(button->IsHovering());
    QImage hover = button->grab().toImage();
    EXPECT_EQ(hover.pixelColor(2, 17), info);
    EXPECT_EQ(hover.pixelColor(45, 0), QColor(Qt::black));  // the outline
    EXPECT_NE(hover.pixelColor(0, 0), QColor(Qt::black));   // a rounded corner

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->IsHovering());
}

TEST_F(ButtonWindow, NoHoverWhenDraggedOntoOrInFlatLookOff) {
    // The same move with the left button held stands for dragging onto the button, which must not
    // start the hover.
    SendMouse(buttons[0], QEvent::MouseMove, {45, 17}, Qt::LeftButton);
    EXPECT_FALSE(buttons[0]->IsHovering());
    buttons[1]->SetFlatLook(false);
    SendMouse(buttons[1], QEvent::MouseMove, {45, 17}, Qt::NoButton);
    EXPECT_FALSE(buttons[1]->IsHovering());
}

TEST_F(ButtonWindow, DoubleClickIsTwoClicks) {
    QSignalSpy clicks(buttons[0], &QAbstractButton::clicked);
    const QPoint at(45, 17);
    SendMouse(buttons[0], QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(buttons[0], QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton);
    // Qt sends a double-click event in place of the second press, so two clicked signals mean it
    // is handled like a press.
    SendMouse(buttons[0], QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(buttons[0], QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(ButtonWindow, DisablingTheFocusedButtonMovesTheFocusOn) {
    buttons[0]->setFocus();
    ASSERT_TRUE(buttons[0]->hasFocus());
    // Hovering first lets the test check that disabling the button also clears the hover.
    SendMouse(buttons[0], QEvent::MouseMove, {45, 17}, Qt::NoButton);
    buttons[0]->setEnabled(false);
    EXPECT_TRUE(buttons[1]->hasFocus());
    EXPECT_FALSE(buttons[0]->IsHovering());
}

TEST(ImageButton, StateColourIndexes) {
    CImageButton button;
    // An in-range index gives 0, while 6 and -1 both give 3, so indexes on either side of the
    // range are handled alike.
    EXPECT_EQ(button.SetStateColour(5, Qt::red), 0);
    EXPECT_EQ(button.StateColour(5), QColor(Qt::red));
    EXPECT_EQ(button.SetStateColour(6, Qt::blue), 3);
    EXPECT_EQ(button.SetStateColour(-1, Qt::blue), 3);
    button.RestoreDefaultColours();
    // RestoreDefaultColours puts index 5 back to the palette's button text colour, not to the red
    // set above.
    EXPECT_EQ(button.StateColour(5), button.palette().color(QPalette::ButtonText));
}

TEST(ImageButton, BuiltInIconsLoad) {
    CImageButton button(QStringLiteral("Save"));
    // The ":/" prefix loads from Qt's resources; a missing resource makes LoadIcons return false.
    EXPECT_TRUE(button.LoadIcons(QStringLiteral(":/icons/save.svg")));
    EXPECT_FALSE(button.LoadIcons(QStringLiteral(":/icons/missing.svg")));
}

// Records the addresses the desktop was asked to open, instead of starting a browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // It must be a slot because setUrlHandler calls it by name, which is why the file ends by
    // including its moc output.
    void Open(const QUrl& url) { opened.append(url); }
};

class LinkLabelTest : public testing::Test {
protected:
    // Routes http addresses given to QDesktopServices to the recorder instead of a browser.
    // TearDown removes the handler before `recorder` is destroyed.
    void SetUp() override { QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open"); }
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    UrlRecorder recorder;
};

TEST_F(LinkLabelTest, ColoursFollowHoverAndVisitedState) {
    CLinkLabel label(QStringLiteral("www.harvora.test"));
    label.SetUrl(QStringLiteral("http://www.harvora.test/"));
    label.resize(120, 20);
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);

    struct Step {
        const char* name;
        QEvent::Type event;
        QColor colour;
        bool visited;
    };
    // The steps run in order on one label, so each row's expectation depends on the rows before
    // it. After the click, the visited colour holds through both leave and enter.
    const Step steps[] = {
        {"at rest", QEvent::None, CLinkLabel::kLinkColour, false},
        {"mouse over", QEvent::Enter, CLinkLabel::kHoverColour, false},
        {"mouse off", QEvent::Leave, CLinkLabel::kLinkColour, false},
        {"mouse over again", QEvent::Enter, CLinkLabel::kHoverColour, false},
        {"clicked", QEvent::MouseButtonRelease, CLinkLabel::kVisitedColour, true},
        {"off after the click", QEvent::Leave, CLinkLabel::kVisitedColour, true},
        {"over after the click", QEvent::Enter, CLinkLabel::kVisitedColour, true},
    };
    for (const Step& step : steps) {
        if (step.event == QEvent::Enter) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&label, &enter);
        } else if (step.event == QEvent::Leave) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&label, &leave);
        } else if (step.event == QEvent::MouseButtonRelease) {
            // mouseClick sends a press and a release at (5, 5), both inside the 120x20 label.
            QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
        }
        EXPECT_EQ(label.TextColour(), step.colour) << step.name;
        EXPECT_EQ(label.palette().color(QPalette::WindowText), step.colour) << step.name;
        EXPECT_EQ(label.IsVisited(), step.visited) << step.name;
    }
    // Only the click opens the address, and it opens it exactly once.
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.harvora.test/"))});
}

TEST_F(LinkLabelTest, ReleaseOutsideIsNoClick) {
    CLinkLabel label(QStringLiteral("link"));
    label.resize(100, 20);
    SendMouse(&label, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    // x = 300 lies outside the 100-pixel label, so the press is not completed as a click.
    SendMouse(&label, QEvent::MouseButtonRelease, {300, 5}, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(label.IsVisited());
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(LinkLabelTest, TipTextOnlyWhileEnabled) {
    CLinkLabel label;
    label.SetTipText(QStringLiteral("ignored"));
    // Tip text set before EnableTip(true) leaves the tooltip empty.
    EXPECT_TRUE(label.toolTip().isEmpty());
    label.EnableTip(true);
    label.SetTipText(QStringLiteral("Click Here to go x"));
    EXPECT_EQ(label.toolTip(), QStringLiteral("Click Here to go x"));
}

TEST_F(LinkLabelTest, AboutBoxLinksToTheConfiguredAddress) {
    for (const QString& url :
         {QString::fromLatin1(CAboutBox::kDefaultUrl), QStringLiteral("http://other.harvora.test/")}) {
        CAboutBox box(url);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("About Harvora Enterprise Edition"));
        EXPECT_EQ(box.Link()->Url(), url);
        EXPECT_EQ(box.Link()->text(), url);
        EXPECT_EQ(box.Link()->toolTip(), QStringLiteral("Click Here to go ") + url);
        EXPECT_FALSE(box.Link()->IsVisited());
        bool hasName = false;
        // findChildren also returns the link itself, a QLabel whose text is the address, so it can
        // never match the name.
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            hasName = hasName || label->text() == QStringLiteral("Harvora Enterprise Edition V2.5");
        }
        EXPECT_TRUE(hasName);
    }
}

}  // namespace
}  // namespace Controls

#include "buttons_test.moc"
