// The text progress bar: percentage text and done width, caption, repaint only when the bar's
// pixel width changes, nothing drawn for an empty range, the vertical bar.
#include "controls/percent_progress_ctrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

namespace Controls {
namespace {

// The bar colour differs from both the back colour and Render's magenta, so every pixel can be
// told apart.
const QColor kBar(211, 1, 102);
const QColor kBack(255, 255, 255);

// The widget drawn onto a magenta image, without its parent's background.
QImage Render(CPercentProgressCtrl& bar) {
    QImage image(bar.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    // The empty RenderFlags leave out the window background and children, so any pixel the widget
    // does not paint itself stays magenta.
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Width of the bar-coloured part along the top pixel row (above the text).
int DoneWidth(const QImage& image) {
    int x = 0;
    // Counts the run of bar-coloured pixels from x = 0 and stops at the first pixel of any other
    // colour, so the result is never more than the width.
    while (x < image.width() && image.pixelColor(x, 0) == kBar) {
        ++x;
    }
    return x;
}

TEST(PercentProgress, TextAndDoneWidth) {
    struct Case {
        int lower, upper, pos;
        const char* text;
        int done;
    };
    // On a 100-pixel bar each percent is one pixel. For example, 74 of 0..200 is 37% and 37
    // pixels, and 0 in -100..100 is 50%. 150% and -20% show their true text, but the width is
    // clamped to 100 and 0.
    const Case cases[] = {
        {0, 200, 74, "37%", 37},   {0, 100, 150, "150%", 100}, {0, 3, 1, "33%", 33},
        {-100, 100, 0, "50%", 50}, {50, 150, 50, "0%", 0},     {0, 100, -20, "-20%", 0},
    };
    for (const Case& c : cases) {
        CPercentProgressCtrl bar;
        bar.resize(100, 20);
        bar.SetBarColour(kBar);
        bar.SetBackColour(kBack);
        bar.SetRange(c.lower, c.upper);
        bar.SetPos(c.pos);
        EXPECT_EQ(bar.DisplayText(), QLatin1String(c.text)) << c.text;
        const QImage image = Render(bar);
        EXPECT_EQ(DoneWidth(image), c.done) << c.text;
        if (c.done < 100) {
            // The last column must show the back colour, so the undone part is painted rather than
            // left unpainted.
            EXPECT_EQ(image.pixelColor(99, 0), kBack) << c.text;
        }
    }
}

TEST(PercentProgress, TextInSwappedColoursOnEachSide) {
    CPercentProgressCtrl bar;
    bar.resize(100, 20);
    bar.SetBarColour(kBar);
    bar.SetBackColour(kBack);
    bar.SetRange(0, 100);
    bar.SetPos(50);
    // Ten wide glyphs centred on a bar half done straddle x = 50. Text over the done part is drawn
    // in the back colour, and over the rest in the bar colour.
    bar.SetCaption(QStringLiteral("MMMMMMMMMM"));
    const QImage image = Render(bar);
    bool backOnBar = false;
    bool barOnBack = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < 50; ++x) {
            backOnBar = backOnBar || image.pixelColor(x, y) == kBack;
        }
        for (int x = 50; x < 100; ++x) {
            barOnBack = barOnBack || image.pixelColor(x, y) == kBar;
        }
    }
    EXPECT_TRUE(backOnBar);
    EXPECT_TRUE(barOnBack);
}

TEST(PercentProgress, CaptionReplacesThePercentage) {
    CPercentProgressCtrl bar;
    bar.SetRange(0, 200);
    bar.SetPos(74);
    bar.SetCaption(QStringLiteral("Loading"));
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("Loading"));
    bar.SetCaption(QString());
    // An empty caption brings back the percentage, 74 of 200 being 37%.
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("37%"));
}

TEST(PercentProgress, StepsAndPreviousValues) {
    CPercentProgressCtrl bar;
    // Every setter here returns the previous value. The step starts at 1, StepIt moves 5 to 15 and
    // returns 5, and OffsetPos(-3) moves 15 to 12.
    EXPECT_EQ(bar.SetStep(10), 1);
    EXPECT_EQ(bar.SetPos(5), 0);
    EXPECT_EQ(bar.StepIt(), 5);
    EXPECT_EQ(bar.OffsetPos(-3), 15);
    EXPECT_EQ(bar.GetPos(), 12);
    int lower = 0;
    int upper = 0;
    bar.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
    // The bar colour starts invalid, and setting an invalid colour still returns the previous
    // colour, kBar.
    EXPECT_FALSE(bar.SetBarColour(kBar).isValid());
    EXPECT_EQ(bar.SetBarColour(QColor()), kBar);
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // Counts paint events only; returning false lets each paint go on to the bar.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST(PercentProgress, RepaintsOnlyWhenThePixelWidthChanges) {
    CPercentProgressCtrl bar;
    bar.resize(100, 20);
    bar.SetRange(0, 1000);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Flushes the paints from showing the bar before the counter is installed, so they are not
    // counted.
    QCoreApplication::processEvents();
    PaintCounter counter;
    bar.installEventFilter(&counter);

    struct Step {
        int pos;
        int paints;  // total so far
    };
    // Over 1000 positions a 100-pixel bar moves one pixel every 10 positions. So 9 paints nothing
    // after 5, 10 and 20 each paint, a repeated 20 paints nothing, and 0 paints again.
    const Step steps[] = {{5, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 3}, {20, 3}, {0, 4}};
    for (const Step& step : steps) {
        bar.SetPos(step.pos);
        // Checked with no event processing after SetPos, so only paints delivered within SetPos
        // are counted.
        EXPECT_EQ(counter.paints, step.paints) << "position " << step.pos;
    }
}

TEST(PercentProgress, EmptyRangeDrawsNothing) {
    // Both a zero-width range and an upper bound below the lower one count as empty.
    for (auto [lower, upper] : {std::pair{5, 5}, std::pair{10, 0}}) {
        CPercentProgressCtrl bar;
        bar.resize(60, 20);
        bar.SetRange(lower, upper);
        bar.SetPos(7);
        EXPECT_EQ(bar.DisplayText(), QStringLiteral("0%"));
        const QImage image = Render(bar);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Every pixel still magenta means nothing at all is painted, not even the back
                // colour.
                ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::magenta)) << lower << ".." << upper;
            }
        }
    }
}

// A bordered bar: the frame on every edge pixel whatever the range, and the bar, its text and the
// width a position maps to inside it.
TEST(PercentProgress, BorderFramesTheBarAndNarrowsIt) {
    const QColor frame(Qt::black);
    struct Case {
        int lower, upper, pos;
        int done;  // inside the frame, from x = 1
    };
    // 50 of 100 covers 50 pixels of the 100 inside the frame, not 51 of the whole 102.
    const Case cases[] = {{0, 200, 74, 37}, {0, 100, 50, 50}, {0, 100, 150, 100}, {0, 100, 0, 0}, {5, 5, 0, 0}};
    for (const Case& c : cases) {
        CPercentProgressCtrl bar;
        // A one-pixel frame on each side of 102 pixels leaves 100 inside, one pixel per percent.
        bar.resize(102, 20);
        QPalette palette = bar.palette();
        // The frame is drawn in the palette's window text colour, so setting it to black makes it
        // testable.
        palette.setColor(QPalette::WindowText, frame);
        bar.setPalette(palette);
        bar.SetBorder(true);
        bar.SetBarColour(kBar);
        bar.SetBackColour(kBack);
        bar.SetRange(c.lower, c.upper);
        bar.SetPos(c.pos);
        const QImage image = Render(bar);
        for (int x = 0; x < 102; ++x) {
            ASSERT_EQ(image.pixelColor(x, 0), frame) << c.pos << " top " << x;
            ASSERT_EQ(image.pixelColor(x, 19), frame) << c.pos << " bottom " << x;
        }
        for (int y = 0; y < 20; ++y) {
            ASSERT_EQ(image.pixelColor(0, y), frame) << c.pos << " left " << y;
            ASSERT_EQ(image.pixelColor(101, y), frame) << c.pos << " right " << y;
        }
        if (c.lower >= c.upper) {
            EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::magenta)) << "an empty range draws only the frame";
            continue;
        }
        int done = 0;
        // Scans row 1 from x = 1 and stops at x = 100, the last pixel inside the frame.
        while (1 + done < 101 && image.pixelColor(1 + done, 1) == kBar) {
            ++done;
        }
        EXPECT_EQ(done, c.done) << c.pos;
    }
}

TEST(PercentProgress, VerticalBarFillsFromTheBottomWithoutText) {
    CPercentProgressCtrl bar;
    bar.resize(20, 100);
    bar.SetVertical(true);
    bar.SetBarColour(kBar);
    bar.SetBackColour(kBack);
    // With the default 0..100 range, 25 fills the bottom 25 of 100 rows, y from 75 to 99. Checking
    // every pixel also shows that no text is drawn.
    bar.SetPos(25);
    const QImage image = Render(bar);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 20; ++x) {
            ASSERT_EQ(image.pixelColor(x, y), y >= 75 ? kBar : kBack) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace Controls
