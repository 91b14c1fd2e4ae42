/*
 * Checks the preview of the menu bar in the welcome window: where the items, clock and empty text
 * go, how the picture behind them is fitted, and how the bar moves from one set of items to the
 * next. The layout and backdrop tests call static functions with given sizes; the others build a
 * bar, resize it and give it new fields. currentLayout() has the final places at once, while the
 * frames, appearances and mark opacities follow as advance() lets time pass. An item is kept when
 * its module and style are unchanged; otherwise the old view leaves as a new one comes in.
 */
#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/Welcome/BarWelcomeMenuBar.h>

#include <Support/VirtualTime.h>

#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick {
namespace {

using enum BarModuleID;

BarItemComposer::Context sampleContext()
{
    BarItemComposer::Context context;
    context.snapshot = BarSnapshot::empty();
    context.now = Date { 1'700'000'000 };
    return context;
}

// Items start in each module's default style, so a test that restyles one edits the configs
// afterwards. The null image stands for having no picture, and without `lit` no item is marked.
BarWelcomeModulesBar::Fields fieldsWith(std::vector<BarModuleID> ids, std::optional<BarModuleID> lit = std::nullopt)
{
    std::vector<BarModuleConfig> configs;
    for (const auto id : ids)
        configs.emplace_back(id, true, info(id).defaultStyle());
    return { configs, lit, sampleContext(), QImage() };
}

// Fixed widths for the clock and the empty text keep the sums in the layout tests free of fonts;
// only the items vary.
BarWelcomeModulesBar::StripContent content(std::vector<double> items)
{
    BarWelcomeModulesBar::StripContent measured;
    measured.itemWidths = std::move(items);
    measured.clockWidth = 90;
    measured.emptyTextWidth = 130;
    return measured;
}

class BarWelcomeMenuBarTest : public test::VirtualTimeTest
{
};

// The names follow the order of the configs, and an empty list gets a sentence of its own rather
// than a list with nothing in it.
TEST_F(BarWelcomeMenuBarTest, LabelNamesTheItemsOrSaysTheBarIsEmpty)
{
    EXPECT_EQ(BarWelcomeModulesBar::accessibilityLabel({}),
        QStringLiteral("The menu bar, with nothing of Tarnwick Pennant's in it yet"));
    EXPECT_EQ(BarWelcomeModulesBar::accessibilityLabel(fieldsWith({ overview, cpu, memory }).configs),
        QStringLiteral("The menu bar with Overview, CPU, Memory"));
}

TEST_F(BarWelcomeMenuBarTest, ItemsSitAtTheTrailingEndAndTheClockNeverGivesWay)
{
    struct Case
    {
        const char *name;
        double width;
        std::vector<double> items;
    };
    // Clock 90 + 8, items 12 + (w + 12) each: one 30-wide item takes 54.
    const Case cases[] = {
        { "room to spare", 16 + 98 + 54 + 200, { 30 } },
        { "just room", 16 + 98 + 54, { 30 } },
        { "empty bar keeps its text", 16 + 98 + 142 + 200, {} },
    };
    for (const auto &c : cases) {
        const auto layout = BarWelcomeModulesBar::stripLayout(content(c.items), c.width);
        EXPECT_DOUBLE_EQ(layout.itemsClip.right(), layout.clock.left() - 8) << c.name;
        EXPECT_DOUBLE_EQ(layout.clock.width(), 90) << c.name;
        EXPECT_DOUBLE_EQ(layout.clock.right(), c.width - 8) << c.name;
        EXPECT_EQ(layout.emptyText.has_value(), c.items.empty()) << c.name;
    }
}

TEST_F(BarWelcomeMenuBarTest, ItemsWiderThanTheStripLoseTheirLeadingSide)
{
    // The clock takes 302 to 392, so the items have 8 to 294, or 286, and ten of 60 need more than
    // twice that. They are laid out from the trailing end, so the surplus runs out past the
    // leading edge of the clip.
    const auto layout = BarWelcomeModulesBar::stripLayout(content(std::vector<double>(10, 60)), 400);
    EXPECT_DOUBLE_EQ(layout.itemsClip.left(), 8);
    EXPECT_LT(layout.items.front().left(), layout.itemsClip.left()) << "the leftmost items are cut";
    EXPECT_DOUBLE_EQ(layout.items.back().right(), layout.clock.left() - 8) << "the items next to the clock stay";
    EXPECT_DOUBLE_EQ(layout.items[1].left(), layout.items[0].right() + 1);
    EXPECT_DOUBLE_EQ(layout.items[0].height(), 22);
}

TEST_F(BarWelcomeMenuBarTest, BackdropCoversTheSpaceKeepingItsTopAndCentre)
{
    struct Case
    {
        const char *name;
        QSize picture;
        QRectF frame;
    };
    // The larger of the two scales wins, so the space is always covered. At 1000 by 50 the height
    // decides: 56 / 50 makes the width 1120, and centring puts the left at (400 - 1120) / 2 =
    // -360. A zero side comes out as a side of 1 would: 0 by 100 becomes 400 by 40000. The top
    // stays at 0, so a tall picture loses its lower part.
    const Case cases[] = {
        { "narrower in proportion: fitted to the width", { 100, 200 }, { 0, 0, 400, 800 } },
        { "wider in proportion: 56 high, centred", { 1000, 50 }, { -360, 0, 1120, 56 } },
        { "zero width does not divide by zero", { 0, 100 }, { 0, 0, 400, 40000 } },
        { "zero height does not divide by zero", { 100, 0 }, { -2600, 0, 5600, 56 } },
    };
    for (const auto &c : cases) {
        const QRectF frame = BarWelcomeBackdrop::drawnFrame({ 400, 56 }, c.picture);
        EXPECT_TRUE(std::isfinite(frame.width()) && std::isfinite(frame.height())) << c.name;
        // QRectF compares with a small tolerance, so scales such as 1.12 that have no exact binary
        // form still match.
        EXPECT_EQ(frame, c.frame) << c.name;
    }
}

// The lit module and the items are given separately and need not agree, so the index is looked up
// among the items and is empty when the module is not there.
TEST_F(BarWelcomeMenuBarTest, MarksTheLitItemOnlyWhileItShows)
{
    BarWelcomeModulesBar bar(fieldsWith({ cpu, memory }, memory));
    bar.resize(600, 56);
    EXPECT_EQ(bar.markedIndex(), std::optional<std::size_t>(1));
    bar.setFields(fieldsWith({ cpu }, memory));
    EXPECT_FALSE(bar.markedIndex()) << "a lit module without an item has no mark";
    bar.setFields(fieldsWith({ cpu }));
    EXPECT_FALSE(bar.markedIndex());
}

TEST_F(BarWelcomeMenuBarTest, NewItemsComeInWhileKeptOnesStay)
{
    BarWelcomeModulesBar bar(fieldsWith({ cpu }));
    bar.resize(600, 56);
    // Items present at construction stand at full appearance straight away; only those added by a
    // later setFields() come in gradually.
    EXPECT_DOUBLE_EQ(bar.appearance(0), 1);
    bar.setFields(fieldsWith({ cpu, memory }, memory));
    ASSERT_EQ(bar.itemViews().size(), 2u);
    EXPECT_DOUBLE_EQ(bar.appearance(0), 1);
    EXPECT_LT(bar.appearance(1), 1);
    advance(1);
    EXPECT_DOUBLE_EQ(bar.appearance(1), 1);

    auto labelled = fieldsWith({ cpu, memory });
    // Same module and same position, yet the style alone makes it a different item, while memory
    // beside it keeps its appearance of 1.
    labelled.configs[0].style = BarItemStyle::labelled;
    bar.setFields(labelled);
    EXPECT_LT(bar.appearance(0), 1) << "a new style is a new item";
    EXPECT_DOUBLE_EQ(bar.appearance(1), 1);
}

// A view's frame in the preview's coordinates.
QRectF frameInBar(const QWidget &view)
{
    // Adds one level of offset, so the view's parent has to be a direct child of the bar, as the
    // row holding the items is.
    return QRectF(view.geometry()).translated(view.parentWidget()->pos());
}

TEST_F(BarWelcomeMenuBarTest, AnItemTakenAwayShrinksAndFadesWhereItStoodThenGoes)
{
    BarWelcomeModulesBar bar(fieldsWith({ cpu, memory, disk }, memory));
    bar.resize(600, 56);
    // Read before the change, because afterwards index 1 belongs to disk.
    const QRectF stood = bar.itemFrame(1);
    bar.setFields(fieldsWith({ cpu, disk }));
    ASSERT_EQ(bar.itemViews().size(), 2u);
    ASSERT_EQ(bar.leavingViews().size(), 1u);
    // A QPointer turns null when its widget is destroyed, which lets the end of the test ask
    // whether the view is gone without touching freed memory.
    QPointer<BarItemImageView> leaving = bar.leavingViews().front();

    advance(0.1);
    ASSERT_FALSE(leaving.isNull()) << "still there midway";
    EXPECT_GT(bar.leavingAppearance(0), 0);
    EXPECT_LT(bar.leavingAppearance(0), 1);
    EXPECT_FALSE(leaving->isHidden());
    EXPECT_TRUE(leaving->parentWidget()->rect().intersects(leaving->geometry())) << "inside the row's clip";
    const QRectF shown = frameInBar(*leaving);
    // The item's frame has padding on both sides of the view, so the view's full width is the
    // frame's less twice the padding. Being below that shows the view itself has shrunk.
    EXPECT_LT(shown.width(), stood.width() - 2 * BarWelcomeModulesBar::itemPadding) << "shrinking";
    EXPECT_NEAR(shown.center().x(), stood.center().x(), 1) << "about its centre, where it stood";

    advance(1);
    EXPECT_TRUE(bar.leavingViews().empty());
    EXPECT_TRUE(leaving.isNull()) << "its view is deleted once it has faded";
}

TEST_F(BarWelcomeMenuBarTest, ALookChangeReplacesOnlyTheRestyledItems)
{
    BarWelcomeModulesBar bar(fieldsWith({ overview, cpu, memory }));
    bar.resize(600, 56);
    const auto before = bar.itemViews();
    auto labelled = fieldsWith({ overview, cpu, memory });
    labelled.configs[1].style = BarItemStyle::labelled;
    labelled.configs[2].style = BarItemStyle::labelled;
    bar.setFields(labelled);
    const auto after = bar.itemViews();
    ASSERT_EQ(after.size(), 3u);
    // Comparing pointers tells a view that was kept from one that was rebuilt to look the same,
    // which a comparison of styles could not.
    EXPECT_EQ(after[0], before[0]) << "overview offers no labelled style and stays";
    EXPECT_NE(after[1], before[1]);
    EXPECT_NE(after[2], before[2]);
    // Leaving views are listed in the order they had in the bar.
    EXPECT_EQ(bar.leavingViews(), (std::vector { before[1], before[2] })) << "the old looks leave";
    EXPECT_DOUBLE_EQ(bar.appearance(0), 1);
    EXPECT_LT(bar.appearance(1), 1);
}

TEST_F(BarWelcomeMenuBarTest, StayingItemsMoveToTheirNewPlaceWithTheRow)
{
    struct Case
    {
        const char *name;
        std::vector<BarModuleID> before;
        std::vector<BarModuleID> after;
    };
    const Case cases[] = {
        { "one comes in after it", { cpu, memory }, { cpu, memory, disk } },
        { "one after it goes", { cpu, memory, disk }, { cpu, memory } },
    };
    for (const auto &c : cases) {
        BarWelcomeModulesBar bar(fieldsWith(c.before));
        bar.resize(600, 56);
        const double oldX = bar.itemFrame(0).left();
        bar.setFields(fieldsWith(c.after));
        const double newX = bar.currentLayout().items[0].left();
        // Guards the checks below: with hardly any distance to travel, a place strictly between
        // old and new would prove little.
        ASSERT_GT(std::abs(newX - oldX), 10) << c.name;
        EXPECT_DOUBLE_EQ(bar.itemFrame(0).left(), oldX) << c.name << ": nothing jumps";

        advance(0.08);
        const double midway = bar.itemFrame(0).left();
        EXPECT_GT(midway, std::min(oldX, newX)) << c.name;
        EXPECT_LT(midway, std::max(oldX, newX)) << c.name;
        // The view has whole-pixel geometry while the item's frame is fractional, so the centres
        // are compared to within one.
        EXPECT_NEAR(frameInBar(*bar.itemViews()[0]).center().x(), bar.itemFrame(0).center().x(), 1) << c.name;

        advance(1);
        EXPECT_DOUBLE_EQ(bar.itemFrame(0).left(), newX) << c.name;
        EXPECT_NEAR(frameInBar(*bar.itemViews()[0]).center().x(), bar.itemFrame(0).center().x(), 1) << c.name;
    }
}

TEST_F(BarWelcomeMenuBarTest, TheMarkFadesOntoTheLitItemAndOffTheOneThatHadIt)
{
    struct Case
    {
        const char *name;
        std::optional<BarModuleID> before;
        std::optional<BarModuleID> after;
        // The opacities expected for cpu and memory once the fade is over.
        std::vector<double> marks;
    };
    const Case cases[] = {
        { "from one item to another", cpu, memory, { 0, 1 } },
        { "to none", cpu, std::nullopt, { 0, 0 } },
        { "from none", std::nullopt, memory, { 0, 1 } },
    };
    for (const auto &c : cases) {
        BarWelcomeModulesBar bar(fieldsWith({ cpu, memory }, c.before));
        bar.resize(600, 56);
        const std::vector<double> start { bar.markOpacity(0), bar.markOpacity(1) };
        // Memory starts at 0 in every case, since none has it lit beforehand. An empty `before`
        // compares unequal to cpu and gives 0 too.
        EXPECT_EQ(start, (std::vector<double> { c.before == cpu ? 1.0 : 0.0, 0 })) << c.name;
        bar.setFields(fieldsWith({ cpu, memory }, c.after));
        advance(0.05);
        for (std::size_t index = 0; index < 2; ++index) {
            // An item whose mark is the same before and after has nothing to fade, and the strict
            // bounds would fail on it: memory stays at 0 in "to none".
            if (start[index] == c.marks[index])
                continue;
            EXPECT_GT(bar.markOpacity(index), 0) << c.name << " " << index << ": fading";
            EXPECT_LT(bar.markOpacity(index), 1) << c.name << " " << index << ": fading";
        }
        advance(1);
        EXPECT_EQ((std::vector { bar.markOpacity(0), bar.markOpacity(1) }), c.marks) << c.name;
    }
}

TEST_F(BarWelcomeMenuBarTest, TheEmptyTextFadesInAfterTheLastItemAndOutWhereItStood)
{
    BarWelcomeModulesBar bar(fieldsWith({ cpu }));
    bar.resize(600, 56);
    EXPECT_DOUBLE_EQ(bar.emptyTextAppearance(), 0);
    bar.setFields(fieldsWith({}));
    advance(0.05);
    EXPECT_GT(bar.emptyTextAppearance(), 0);
    EXPECT_LT(bar.emptyTextAppearance(), 1);
    advance(1);
    EXPECT_DOUBLE_EQ(bar.emptyTextAppearance(), 1);

    // The text's leading side, which the first item does not cover as it comes in.
    const QRectF text = *bar.currentLayout().emptyText;
    const QRect leading = QRectF(text.left(), text.top(), text.width() / 3, text.height()).toAlignedRect();
    // Measures how dark the darkest pixel in the text's leading third is: a darkest grey of 55
    // gives 200, untouched white gives 0. DrawChildren alone leaves out the widget's own
    // background, which would otherwise cover the white.
    const auto inkIn = [&bar, &leading] {
        QImage shot(bar.size(), QImage::Format_RGB32);
        shot.fill(Qt::white);
        bar.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage part = shot.copy(leading);
        int darkest = 255;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                darkest = std::min(darkest, qGray(part.pixel(x, y)));
        return 255 - darkest;
    };
    const int settled = inkIn();
    bar.setFields(fieldsWith({ cpu }));
    advance(0.05);
    // A quarter of the settled ink divides "still visible" from "gone": with 200 settled, the
    // fading text has to stay above 50 and the finished bar below it. A looser test for any ink at
    // all could be met by faint traces.
    EXPECT_GT(inkIn(), settled / 4) << "still drawn where it stood";
    advance(1);
    EXPECT_DOUBLE_EQ(bar.emptyTextAppearance(), 0);
    EXPECT_LT(inkIn(), settled / 4);
}

TEST_F(BarWelcomeMenuBarTest, WithoutAPictureTheBandHairlineAndBorderAreStillDrawn)
{
    BarWelcomeModulesBar bar(fieldsWith({}));
    bar.resize(400, 56);
    QImage light(bar.size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency makes alpha tell whether anything was painted at a pixel,
    // whatever its colour.
    light.fill(Qt::transparent);
    bar.render(&light, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(light.pixel(200, 40)), 0) << "no backdrop below the band";
    EXPECT_GT(qAlpha(light.pixel(200, 10)), 0) << "the band's tint";
    // Row 55 is the last of the 56, where the lower border runs; row 40 lies between band and
    // border and is reached by the backdrop alone.
    EXPECT_GT(qAlpha(light.pixel(200, 55)), 0) << "the border";

    // One flat colour survives scaling unchanged, so it can be compared exactly. Fitted to the
    // width of 400, the 40 by 40 picture becomes 400 by 400 and reaches well past row 40.
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    auto withPicture = fieldsWith({});
    withPicture.picture = picture;
    bar.setFields(withPicture);
    QImage shown(bar.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    bar.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(QColor(shown.pixel(200, 40)), QColor(200, 30, 30)) << "the picture below the band";
}

} // namespace
} // namespace tarnwick
