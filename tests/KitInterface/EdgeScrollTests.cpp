/*
 * Covers a scroll view whose content fades and blurs beneath a bar at the top and along the bottom
 * edge. The fade and the blur are first tested alone, as pure functions and as a view with a
 * countable filter, and then together inside EdgeScroll. There the measured height of the bar
 * drives the top margin, the top blur and the start of the indicator, so these must move together
 * when the bar changes. Such changes arrive through posted events, which the tests deliver by
 * hand.
 */
#include <TarnwickKit/Interface/EdgeScroll.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <vector>

namespace tarnwick {
namespace {

TEST(EdgeScrollFade, fadesUnderTheBarAndOverTheLastSixteenPoints)
{
    struct Row
    {
        double y;
        double barHeight;
        double opacity;
    };
    // Opacity climbs from 0.3 at the top to 1 at the bar's lower edge, so halfway down a bar of 52
    // it is 0.3 + 0.7 / 2 = 0.65. It falls again over the last 16, from 384 to 400. With no bar
    // there is nothing to fade under, and the top is fully opaque.
    const std::vector<Row> table {
        { 0, 52, 0.3 },   { 26, 52, 0.65 }, { 52, 52, 1 },   { 200, 52, 1 },
        { 384, 52, 1 },   { 392, 52, 0.65 }, { 400, 52, 0.3 }, { 0, 0, 1 },
    };
    for (const Row &row : table)
        EXPECT_NEAR(EdgeScrollFade::opacityAt(row.y, 400, row.barHeight), row.opacity, 1e-9)
            << row.y << " under a bar of " << row.barHeight;
}

TEST(EdgeScrollFade, theMasksStopsFollowTheBar)
{
    const QGradientStops withBar = EdgeScrollFade::mask(400, 52).stops();
    ASSERT_EQ(withBar.size(), 4);
    EXPECT_EQ(withBar[0].first, 0);
    EXPECT_NEAR(withBar[0].second.alphaF(), 0.3, 0.01);
    // Stops are fractions of the height: the bar ends at 52/400 = 0.13 and the bottom fade begins
    // at 384/400 = 0.96.
    EXPECT_DOUBLE_EQ(withBar[1].first, 0.13);
    EXPECT_DOUBLE_EQ(withBar[2].first, 0.96);
    EXPECT_NEAR(withBar[3].second.alphaF(), 0.3, 0.01);
    // No bar: no top fade.
    EXPECT_EQ(EdgeScrollFade::mask(400, 0).stops().front().second.alpha(), 255);
}

TEST(SoftEdgeBlur, theMaskIsASixtyFourStepRampFullAtTheStrongEdge)
{
    for (VerticalEdge edge : { VerticalEdge::top, VerticalEdge::bottom }) {
        const QImage mask = SoftEdgeBlurView::maskImage(edge);
        ASSERT_EQ(mask.size(), QSize(1, 64));
        const int strong = edge == VerticalEdge::top ? 0 : 63;
        const int weak = 63 - strong;
        // The ends are not quite 255 and 0. The values fit a ramp sampled at the middle of each of
        // its 64 steps: 63.5/64 and 0.5/64 of 255 round to 253 and 2.
        EXPECT_EQ(mask.pixelColor(0, strong).alpha(), 253);
        EXPECT_EQ(mask.pixelColor(0, weak).alpha(), 2);
        const int step = edge == VerticalEdge::top ? 1 : -1;
        // Walks from the strong edge to the weak one, in whichever direction that is, and wants
        // each row fainter than the one before. A flat stretch would fail.
        for (int row = strong + step; row != weak + step; row += step)
            EXPECT_LT(mask.pixelColor(0, row).alpha(), mask.pixelColor(0, row - step).alpha()) << row;
    }
}

TEST(SoftEdgeBlur, rebuildsItsFilterOnlyWhenTheEdgeOrRadiusChanges)
{
    SoftEdgeBlurView view;
    EXPECT_FALSE(view.filter().has_value());
    view.apply(VerticalEdge::top, 0); // the first apply always installs a filter
    // The generation counts installed filters, so a repeated apply with equal arguments must leave
    // it alone. Changing either the radius or the edge is enough to raise it.
    EXPECT_EQ(view.filterGeneration(), 1);
    view.apply(VerticalEdge::top, 0);
    EXPECT_EQ(view.filterGeneration(), 1);
    view.apply(VerticalEdge::top, 10);
    EXPECT_EQ(view.filterGeneration(), 2);
    view.apply(VerticalEdge::bottom, 10);
    EXPECT_EQ(view.filterGeneration(), 3);
    EXPECT_EQ(view.filter()->radius, 10);
    EXPECT_EQ(view.filter()->mask, SoftEdgeBlurView::maskImage(VerticalEdge::bottom));
}

TEST(SoftEdgeBlur, drawsAtTheWindowsScaleAndAtTwoOutsideAnyWindow)
{
    QWidget page;
    auto *view = new SoftEdgeBlurView(&page);
    // The page has not been shown yet, so there is no window to take a scale from and 2 is used.
    EXPECT_EQ(view->backdropScale(), 2);
    page.show();
    EXPECT_EQ(view->backdropScale(), page.devicePixelRatioF());
}

TEST(SoftEdgeBlur, blurringSpreadsAPointAndKeepsAnEvenAreaEvenToItsEdges)
{
    QImage point(21, 21, QImage::Format_ARGB32_Premultiplied);
    point.fill(Qt::transparent);
    point.setPixelColor(10, 10, Qt::black);
    const QImage spread = SoftEdgeBlurView::blurred(point, 6);
    EXPECT_GT(spread.pixelColor(12, 10).alpha(), 0);
    EXPECT_LT(spread.pixelColor(10, 10).alpha(), 255);
    // The corner is 10 away in both directions, beyond the reach of a blur of radius 6.
    EXPECT_EQ(spread.pixelColor(0, 0).alpha(), 0);

    QImage even(16, 16, QImage::Format_ARGB32_Premultiplied);
    even.fill(QColor(200, 40, 40));
    const QImage still = SoftEdgeBlurView::blurred(even, 10);
    // The blur reaches past the border here. If the outside counted as transparent, the edge
    // pixels would lose alpha and the colour would darken at the rim.
    EXPECT_EQ(still.pixelColor(0, 0), QColor(200, 40, 40));
    EXPECT_EQ(still.pixelColor(15, 8), QColor(200, 40, 40));
}

// A fixed height makes it certain whether the content is longer than the 400-point view the tests
// use.
QLabel *contentOfHeight(int height)
{
    auto *content = new QLabel;
    content->setFixedHeight(height);
    return content;
}

TEST(EdgeScroll, anEmptyBarGivesNoTopMarginFadeOrBlur)
{
    EdgeScroll scroll(ScrollIndicators::automatic, contentOfHeight(100), new QWidget);
    scroll.resize(300, 400);
    scroll.show();
    EXPECT_EQ(scroll.barHeight(), 0);
    // The bottom margin of 16 does not depend on the bar, and the bottom blur covers the same
    // strip, from 384 to 400.
    EXPECT_EQ(scroll.contentMargins(), QMargins(0, 0, 0, 16));
    EXPECT_EQ(scroll.topBlur()->height(), 0);
    EXPECT_EQ(scroll.bottomBlur()->geometry(), QRect(0, 384, 300, 16));
    EXPECT_EQ(scroll.topBlur()->radius(), 10);
    EXPECT_EQ(scroll.bottomBlur()->radius(), 6);
}

TEST(EdgeScroll, theMarginFadeAndBlurFollowTheBarAsItGrows)
{
    auto *bar = new QLabel(QStringLiteral("Title"));
    EdgeScroll scroll(ScrollIndicators::automatic, contentOfHeight(100), bar);
    scroll.resize(300, 400);
    scroll.show();
    const double oneLine = scroll.barHeight();
    EXPECT_GT(oneLine, 0);
    EXPECT_EQ(scroll.contentMargins().top(), int(oneLine));
    EXPECT_EQ(scroll.bar()->geometry(), QRect(0, 0, 300, int(oneLine)));

    bar->setText(QStringLiteral("Title\nA subtitle that wrapped"));
    // A changed label asks for a new layout through a posted event. Without delivering it here,
    // the bar would still have its old height.
    QCoreApplication::sendPostedEvents();
    EXPECT_GT(scroll.barHeight(), oneLine);
    EXPECT_EQ(scroll.contentMargins().top(), int(scroll.barHeight()));
    EXPECT_EQ(scroll.topBlur()->height(), int(scroll.barHeight()));
    EXPECT_EQ(scroll.indicator()->y(), int(scroll.barHeight()));
}

TEST(EdgeScroll, scrollsAndShowsItsIndicatorOnlyWhenTheContentIsLonger)
{
    struct Row
    {
        ScrollIndicators indicators;
        int contentHeight;
        bool scrolls;
        bool indicatorShown;
    };
    // Whether the view scrolls depends on the content's height alone. The indicator follows that
    // in automatic mode, is shown regardless in visible mode, and stays away in never and hidden
    // modes even though the content still scrolls.
    const std::vector<Row> table {
        { ScrollIndicators::automatic, 100, false, false },
        { ScrollIndicators::automatic, 1000, true, true },
        { ScrollIndicators::visible, 100, false, true },
        { ScrollIndicators::never, 1000, true, false },
        { ScrollIndicators::hidden, 1000, true, false },
    };
    for (const Row &row : table) {
        EdgeScroll scroll(row.indicators, contentOfHeight(row.contentHeight), new QLabel(QStringLiteral("Bar")));
        scroll.resize(300, 400);
        scroll.show();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(scroll.scrolls(), row.scrolls) << row.contentHeight;
        EXPECT_EQ(scroll.indicator()->isVisible(), row.indicatorShown) << row.contentHeight;
    }
}

TEST(EdgeScroll, theIndicatorScrollsTheContent)
{
    EdgeScroll scroll(ScrollIndicators::automatic, contentOfHeight(1000), new QWidget);
    scroll.resize(300, 400);
    scroll.show();
    QCoreApplication::sendPostedEvents();
    // The indicator is separate from the scroll area's own bar, so a value set on it has to be
    // passed on. 120 is within range, as 1000 points of content sit in a view of 400.
    scroll.indicator()->setValue(120);
    EXPECT_EQ(scroll.scrollArea()->verticalScrollBar()->value(), 120);
}

} // namespace
} // namespace tarnwick
