// The rich tooltip: its box size, its placement on made-up screens, the fitted width, and a tip
// shown for a tool.
#include "controls/rich_tooltip_ctrl.h"
#include "controls/tip_placement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>

namespace Controls {
namespace {

TEST(TipPlacement, BoxSize) {
    struct Case {
        const char* text;
        QSize box;
    };
    const Case cases[] = {
        {"plain", {105, 25}},
        {"{\\qc centred}", {110, 25}},
        {"{\\qr right}", {110, 25}},
        {"{\\ql left \\qc later}", {105, 25}},
        {"{\\qj justified}", {105, 25}},
        {"ends with \\q", {105, 25}},
    };
    for (const Case& c : cases) {
        // Height always grows by 5. Width grows by 10 when the first \q word is \qc or \qr, and by
        // 5 otherwise. So "\ql left \qc later" counts as left, and a bare "\q" changes nothing.
        EXPECT_EQ(TipBoxSize({100, 20}, QString::fromLatin1(c.text)), c.box) << c.text;
    }
}

TEST(TipPlacement, StaysOnTheScreen) {
    const QRect screen(0, 0, 1024, 768);
    struct Case {
        const char* name;
        QPoint cursor;
        QSize box;
        QPoint at;
    };
    // The tip goes 16 pixels below the cursor at the cursor's x. If it would cross the right edge
    // it ends at the edge, so 950 gives 1024 - 200 = 824. If it would cross the bottom it goes
    // above the cursor, so 740 - 50 - 16 = 674. A box wider than the screen starts at x 0, and one
    // taller than the space above starts at y 0.
    const Case cases[] = {
        {"below the cursor", {100, 100}, {200, 50}, {100, 116}},
        {"right edge", {950, 100}, {200, 50}, {824, 116}},
        {"exactly fits right", {824, 100}, {200, 50}, {824, 116}},
        {"bottom edge", {100, 740}, {200, 50}, {100, 674}},
        {"exactly fits bottom", {100, 702}, {200, 50}, {100, 718}},
        {"bottom right corner", {1000, 760}, {200, 50}, {824, 694}},
        {"wider than the screen", {10, 10}, {2000, 50}, {0, 26}},
        {"taller than the space above", {100, 30}, {200, 800}, {100, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceTip(c.cursor, c.box, screen), c.at) << c.name;
    }
}

TEST(TipPlacement, ScreenUnderTheCursor) {
    const QRect primary(0, 0, 1024, 768);
    const QRect right(1024, 0, 1280, 1024);
    const QRect above(0, -600, 800, 600);
    const QList<QRect> screens = {primary, right, above};
    struct Case {
        const char* name;
        QPoint cursor;
        QRect area;
    };
    // The cursor picks the rectangle that contains it. When none does, these cases expect the
    // nearer one: (1100, 1100) lies below the right monitor and (-50, 300) lies left of the
    // primary.
    const Case cases[] = {
        {"primary", {500, 500}, primary},
        {"second monitor", {1500, 900}, right},
        {"third monitor", {10, -10}, above},
        {"off every screen, nearest", {1100, 1100}, right},
        {"off every screen left", {-50, 300}, primary},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenAreaFor(c.cursor, primary, screens), c.area) << c.name;
    }
    // A tip near the right edge of the second monitor ends at that edge, not at the primary's.
    EXPECT_EQ(PlaceTip({2250, 500}, {200, 50}, right), QPoint(2104, 516));
}

TEST(RichToolTip, FitsShortTextsOnOneLineAndWrapsLongOnes) {
    QWidget owner;
    CRichToolTipCtrl tip(&owner);
    // The maximum tip width is set to 200, which the long text below must wrap at.
    tip.SetMaxTipWidth(200);

    tip.StreamTipText(QStringLiteral("{{\\b Exit}: Close}"));
    // The const_cast lets the test change the document's text width. A width of -1 turns wrapping
    // off, so the size read next is the unwrapped single-line height and the ideal width.
    QTextDocument& document = const_cast<QTextDocument&>(tip.Document());
    document.setTextWidth(-1);
    const int oneLine = static_cast<int>(std::ceil(document.size().height()));
    const int natural = static_cast<int>(std::ceil(document.idealWidth()));
    const QSize shortBox = tip.FitRichEditSize();
    // The fitted box is the measured height plus 2. The width is allowed to differ by 1 because
    // both sides round up separately.
    EXPECT_EQ(shortBox.height(), oneLine + 2);
    EXPECT_LE(shortBox.width() - 2, natural + 1);
    EXPECT_GE(shortBox.width() - 2, natural - 1);

    // Two 40-character words with one space cannot share a 200-pixel line, so the text must wrap
    // and the fitted height must exceed one line.
    tip.StreamTipText(QString(40, u'w') + QStringLiteral(" ") + QString(40, u'w'));
    document.setTextWidth(200);
    const int atMax = static_cast<int>(std::ceil(document.size().height()));
    const QSize longBox = tip.FitRichEditSize();
    EXPECT_GT(atMax, oneLine);
    EXPECT_EQ(longBox.height(), atMax + 2);
    EXPECT_LE(longBox.width() - 2, 200);
}

TEST(RichToolTip, ShownBelowTheCursorAndMovedInsideTheScreen) {
    QWidget owner;
    auto* button = new QPushButton(QStringLiteral("Find"), &owner);
    CRichToolTipCtrl tip(&owner);
    const QString text = QStringLiteral("{{\\b Find Proxy}: finds proxies.}");
    tip.AddTool(button, text);
    // After AddTool, the maximum tip width is half the primary screen's width.
    EXPECT_EQ(tip.MaxTipWidth(), QGuiApplication::primaryScreen()->geometry().width() / 2);

    tip.ShowTip(button, QPoint(10, 10));
    EXPECT_TRUE(tip.isVisible());
    // At (10, 10) nothing is crossed, so the tip sits 16 pixels below the cursor at the same x.
    EXPECT_EQ(tip.pos(), QPoint(10, 26));
    const QSize box = tip.size();
    EXPECT_EQ(tip.Document().firstBlock().text(), QStringLiteral("Find Proxy: finds proxies."));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint corner(screen.right() - 2, screen.bottom() - 2);
    tip.ShowTip(button, corner);
    // Near the bottom-right corner the box ends at the screen's right edge and sits above the
    // cursor by its own height plus 16, the box size measured earlier.
    EXPECT_EQ(tip.pos(), QPoint(screen.x() + screen.width() - box.width(), corner.y() - box.height() - 16));
    tip.HideTip();
    EXPECT_FALSE(tip.isVisible());
}

TEST(RichToolTip, AppearsWhenTheMouseRestsOnAToolAndGoesWhenItLeaves) {
    QWidget owner;
    owner.resize(300, 200);
    auto* tool = new QPushButton(QStringLiteral("Find"), &owner);
    tool->setGeometry(10, 10, 80, 30);
    auto* other = new QPushButton(QStringLiteral("Other"), &owner);
    other->setGeometry(150, 10, 80, 30);
    CRichToolTipCtrl tip(&owner);
    // A 100 ms initial delay keeps the wait for the tip well inside the 2000 ms timeout.
    tip.SetInitialDelay(100);
    tip.AddTool(tool, QStringLiteral("{{\\b Find}: finds.}"));
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    QTest::mouseMove(tool, QPoint(40, 15));
    QTRY_VERIFY_WITH_TIMEOUT(tip.isVisible(), 2000);
    EXPECT_EQ(tip.Document().firstBlock().text(), QStringLiteral("Find: finds."));
    QTest::mouseMove(other, QPoint(40, 15));
    QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), 2000);

    // After Activate(false), resting on the tool for three times the initial delay still shows
    // nothing.
    tip.Activate(false);
    QTest::mouseMove(tool, QPoint(30, 15));
    QTest::qWait(300);
    EXPECT_FALSE(tip.isVisible());
}

}  // namespace
}  // namespace Controls
