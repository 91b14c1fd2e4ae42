/*
 * Checks the welcome grid of module tiles, from the pure sums for frames, fit, entry offset and
 * look to live grids that are clicked, given new fields and drawn. A test builds a flow from what
 * the computer offers, wraps it in fields with a fixed context, and hands both the fields and a
 * recording callback to the grid. New state reaches a grid through setFields(), and advance() then
 * carries the animation to the moment that is checked. The flow is passed by value, so toggling
 * the test's own copy changes nothing in the grid until it is handed over again.
 */
#include <TarnwickBar/Controls/BarFadeLayers.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/Welcome/BarWelcomeGrid.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QtSupport/Children.h>
#include <QtSupport/QtMessages.h>
#include <Support/VirtualTime.h>

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace tarnwick {
namespace {

using enum BarModuleID;

// The arguments say what the computer has, not what it lacks: without(true, false) keeps the
// battery and drops only WeatherKit. Inside this function the parameter names hide the enumerators
// `battery` and `weather` that `using enum` brings in.
BarModuleAvailability without(bool battery, bool weather)
{
    auto availability = BarModuleAvailability::all();
    availability.hasBattery = battery;
    availability.hasWeatherKit = weather;
    return availability;
}

// Default settings go into each flow, so two flows from here differ by nothing but the
// availability.
BarWelcomeFlow flowFor(const BarModuleAvailability &availability)
{
    return BarWelcomeFlow(BarSettings(), availability);
}

// Snapshot and time are fixed, so what the tiles compose does not depend on the computer or the
// hour the test runs at. `forward` matters only to tests that change the group, where it picks the
// side the new grid comes from.
BarWelcomeGrid::Fields fields(BarModuleGroup group, BarWelcomeFlow flow, bool forward = true)
{
    BarItemComposer::Context context;
    context.snapshot = BarSnapshot::empty();
    context.now = Date { 1'700'000'000 };
    return { group, forward, context, std::move(flow) };
}

// A glow below a shape that fades out: seen just below the shape's bottom edge, gone `reach`
// pixels further down, never changing by more than `steepest` grey levels from one row to the
// next, as it would where it were cut off. `groundX` is a column beside it.
void expectSoftShadowBelow(const QImage &image, int x, int bottom, int groundX, int reach, int steepest)
{
    // Measured against the ground column in the same row, so a background that changes down the
    // tile is not taken for glow. Both columns and the row `bottom + reach` have to lie inside the
    // image, as pixel() has no useful value outside it.
    const auto shade = [&](int y) { return std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(groundX, y))); };
    EXPECT_GE(shade(bottom + 2), 4) << "no glow below the circle";
    EXPECT_LE(shade(bottom + reach), 2) << "the glow does not fade out";
    // With bottom 69 and reach 14 this compares rows 70 and 71 first and rows 82 and 83 last, so
    // the final step ends on the row already checked to be nearly clear.
    for (int y = bottom + 1; y < bottom + reach; ++y)
        EXPECT_LE(std::abs(shade(y) - shade(y + 1)), steepest) << "a hard edge " << y - bottom << " below";
}

// Keeps the order of the tiles, so comparing the result with a list checks the order as well as
// the members.
std::vector<BarModuleID> idsOf(const QList<BarWelcomeTile *> &tiles)
{
    std::vector<BarModuleID> ids;
    for (const auto *tile : tiles)
        ids.push_back(tile->id());
    return ids;
}

// Holds the callback the grids are given and the clicks it collects. Each test gets a fresh
// fixture, so `toggled` starts out empty.
class BarWelcomeGridTest : public test::VirtualTimeTest
{
protected:
    // Reduced motion is set through a static call and so outlives the test that turned it on; left
    // on, it would take the sideways slide from tests that run later in the same process.
    void TearDown() override { KitMotion::setReducesMotion(false); }

    std::vector<BarModuleID> toggled;
    std::function<void(BarModuleID)> record = [this](BarModuleID id) { toggled.push_back(id); };
};

TEST_F(BarWelcomeGridTest, ShowsTheModulesOfTheGroupFourToARow)
{
    struct Case
    {
        const char *name;
        BarModuleGroup group;
        // The two kinds of absence differ: without WeatherKit the weather tile is left out and
        // seven remain, while without a battery the battery tile keeps its place among the
        // fifteen.
        BarModuleAvailability availability;
        std::vector<BarModuleID> tiles;
        int rows;
    };
    // The groups are the catalogue's: the device, eject and appearance modules stand with the
    // computer's own figures, the date, weather and sun-and-moon modules with the glance ones.
    const Case cases[] = {
        { "developer", BarModuleGroup::developer, BarModuleAvailability::all(), { aiUsage, git, devServers, docker },
            1 },
        { "glance", BarModuleGroup::family, BarModuleAvailability::all(),
            { calendar, clocks, timers, keepAwake, nowPlaying, date, weather, sunMoon }, 2 },
        { "glance without weather", BarModuleGroup::family, without(true, false),
            { calendar, clocks, timers, keepAwake, nowPlaying, date, sunMoon }, 2 },
        { "everyday", BarModuleGroup::everyday, BarModuleAvailability::all(),
            { notes, todos, reminders, countdown, stopwatch, shelf, colours }, 2 },
        { "your mac without battery", BarModuleGroup::system, without(false, true),
            { overview, cpu, memory, disk, network, battery, gpu, sensors, deviceBatteries, eject, appearance, ping,
                vpn, wifi, uptime },
            4 },
    };
    for (const auto &c : cases) {
        BarWelcomeGrid grid(fields(c.group, flowFor(c.availability)), record);
        grid.resize(640, 600);
        EXPECT_EQ(idsOf(grid.tiles()), c.tiles) << c.name;
        // The frames come from the expected number of tiles, not from the grid, so a wrong set of
        // tiles does not also upset the row count.
        const auto frames = BarWelcomeGrid::tileFrames(c.tiles.size(), 640);
        // Tiles of one row share their top, so the distinct tops are the rows: 7 or 8 tiles give
        // 2, and 15 give 4, the last row holding three.
        std::set<double> rowTops;
        for (const auto &frame : frames)
            rowTops.insert(frame.top());
        EXPECT_EQ(static_cast<int>(rowTops.size()), c.rows) << c.name;
    }
}

// The hello step counts every module: one this computer lacks keeps its place in the grid, greyed
// as the settings grey it, and says why instead of what a click does. It cannot be picked.
TEST_F(BarWelcomeGridTest, AModuleThisComputerLacksIsGreyedAndSaysWhy)
{
    auto availability = BarModuleAvailability::all();
    availability.hasBattery = false;
    availability.hasWiFi = false;
    auto flow = flowFor(availability);
    // Put straight into the set rather than through toggle(), so the flow does hold a pick for a
    // module that is absent; the tile still has to show as unpicked.
    flow.picked.insert(battery);
    BarWelcomeGrid grid(fields(BarModuleGroup::system, flow), record);
    grid.resize(640, 600);
    grid.show();
    std::vector<BarModuleID> greyed;
    for (auto *tile : grid.tiles()) {
        // An empty reason means the module can be used here. Only tiles with a reason go through
        // the checks after the `continue`.
        const auto reason = availability.reason(tile->id());
        if (!reason) {
            EXPECT_TRUE(tile->isEnabled()) << toString(tile->id());
            continue;
        }
        greyed.push_back(tile->id());
        EXPECT_FALSE(tile->isEnabled());
        EXPECT_FALSE(tile->isPicked()) << "whatever the picks held";
        EXPECT_EQ(tile->toolTip().toStdString(), *reason);
        EXPECT_TRUE(tile->accessibleName().endsWith(QString::fromUtf8(reason->data(), static_cast<qsizetype>(reason->size()))))
            << tile->accessibleName().toStdString();
        const auto *effect = dynamic_cast<QGraphicsOpacityEffect *>(tile->graphicsEffect());
        // The cast gives null both for a missing effect and for one of another kind; the fatal
        // assertion ends the test before the pointer is read.
        ASSERT_NE(effect, nullptr);
        EXPECT_DOUBLE_EQ(effect->opacity(), BarWelcomeTile::unavailableOpacity);
        std::vector<QString> labels;
        for (const auto *label : test::childrenOfType<BarTextLabel>(*tile)) {
            labels.push_back(label->text());
            // shownText() gives what is left of the text at a given width, so equality at the
            // label's own width means nothing was shortened.
            EXPECT_EQ(label->shownText(label->width()), label->text()) << "cut by its room";
        }
        EXPECT_NE(std::ranges::find(labels, QStringLiteral("Not on this computer")), labels.end());
        EXPECT_EQ(std::ranges::find(labels, QStringLiteral("Just a glance")), labels.end());
        // Clicks each greyed tile while it is disabled; the empty `toggled` after the loop shows
        // that no click came through.
        tile->click();
    }
    // Collected in grid order, battery before wifi, so this also shows that greying does not move
    // a tile to the end.
    EXPECT_EQ(greyed, (std::vector { battery, wifi }));
    EXPECT_TRUE(toggled.empty()) << "a greyed tile takes no clicks";
}

// The width works out to whole numbers: 642 less 6 on either side is 630, less three gaps of 10 is
// 600, which makes four columns of 150. The fifth tile opens a second row, and the height adds two
// rows of 80, the gap between them, 6 above and 12 below, 188 in all.
TEST_F(BarWelcomeGridTest, FourEqualColumnsTenApartInsideTheSixPointPadding)
{
    const auto frames = BarWelcomeGrid::tileFrames(5, 642);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_DOUBLE_EQ(frames[0].left(), 6);
    EXPECT_DOUBLE_EQ(frames[0].top(), 6);
    EXPECT_DOUBLE_EQ(frames[0].width(), 150);
    EXPECT_DOUBLE_EQ(frames[1].left(), frames[0].right() + 10);
    EXPECT_DOUBLE_EQ(frames[3].right(), 642 - 6);
    EXPECT_DOUBLE_EQ(frames[4].top(), frames[0].bottom() + 10);
    EXPECT_DOUBLE_EQ(BarWelcomeGrid::contentHeight(5), 6 + 80 + 10 + 80 + 12);
}

// The half point is inclusive: content of 300.5 fits a room of 300, content of 300.6 does not.
// Without that slack, a rounding difference would be enough to turn scrolling on.
TEST_F(BarWelcomeGridTest, FitsWithinHalfAPointOfTheRoom)
{
    struct Case
    {
        double content;
        double room;
        bool fits;
    };
    const Case cases[] = { { 0, 0, true }, { 300, 300, true }, { 300.5, 300, true }, { 300.6, 300, false } };
    for (const auto &c : cases)
        EXPECT_EQ(BarWelcomeGrid::fits(c.content, c.room), c.fits) << c.content << " in " << c.room;
}

TEST_F(BarWelcomeGridTest, AGridTooTallScrollsAndFadesOneThatFitsDoesNeither)
{
    BarWelcomeGrid grid(fields(BarModuleGroup::system, flowFor(BarModuleAvailability::all())), record);
    grid.show();
    grid.resize(640, 200);
    EXPECT_FALSE(grid.contentFits());
    EXPECT_EQ(grid.scrollView()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // Fifteen tiles make four rows, so by the sum of the five-tile test the content is 6 + 4 * 80
    // + 3 * 10 + 12 = 368 high. The cast drops any fraction, and the added point makes sure the
    // room is not smaller than the content.
    grid.resize(640, static_cast<int>(BarWelcomeGrid::contentHeight(15)) + 1);
    EXPECT_TRUE(grid.contentFits());
    EXPECT_EQ(grid.scrollView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// The first argument is the direction, the second whether motion is reduced, and the second wins:
// a forward move with reduced motion starts at 0, not 22.
TEST_F(BarWelcomeGridTest, EntryOffsetFollowsTheDirectionUnlessMotionIsReduced)
{
    EXPECT_DOUBLE_EQ(BarWelcomeGrid::entryOffset(true, false), 22);
    EXPECT_DOUBLE_EQ(BarWelcomeGrid::entryOffset(false, false), -22);
    EXPECT_DOUBLE_EQ(BarWelcomeGrid::entryOffset(true, true), 0);
}

TEST_F(BarWelcomeGridTest, ANewGroupSlidesInFromItsSideAndTheOldGridGoes)
{
    const auto flow = flowFor(BarModuleAvailability::all());
    BarWelcomeGrid grid(fields(BarModuleGroup::system, flow), record);
    grid.resize(640, 400);
    grid.setFields(fields(BarModuleGroup::everyday, flow, true));
    EXPECT_TRUE(grid.isSliding());
    // Read before any time has passed, so this is the full starting offset. The tiles are already
    // those of the new group; only the drawing lags behind.
    EXPECT_DOUBLE_EQ(grid.currentOffset(), 22);
    EXPECT_EQ(grid.tiles().front()->id(), notes);
    advance(0.1);
    auto *leaving = test::childOfType<BarLeavingPicture>(grid);
    auto *cover = test::childOfType<BarArrivingCover>(grid);
    ASSERT_NE(leaving, nullptr);
    ASSERT_NE(cover, nullptr);
    EXPECT_GT(leaving->opacity(), 0);
    EXPECT_LT(leaving->opacity(), 1);
    EXPECT_NEAR(cover->coverage(), leaving->opacity(), 1e-9) << "the new grid shows as the old one goes";
    // The old picture moves to the left while the new grid comes from the right, as the direction
    // is forward.
    EXPECT_LT(leaving->x(), 0);
    // Tiles hold press effects; a fade by a graphics effect of the page would nest them.
    {
        const test::QtMessages qt;
        // Grabbing forces a real paint, and painting is when Qt would complain about nested
        // effects. The inner block limits the collected messages to that paint.
        grid.grab();
        EXPECT_TRUE(qt.said().empty()) << qt.text();
    }
    advance(1);
    EXPECT_FALSE(grid.isSliding());
    EXPECT_DOUBLE_EQ(grid.currentOffset(), 0);
    EXPECT_EQ(test::childOfType<BarArrivingCover>(grid), nullptr);

    // Going back starts on the other side, so the sign turns. This slide is left unfinished, and
    // the next change of group begins in the middle of it.
    grid.setFields(fields(BarModuleGroup::developer, flow, false));
    EXPECT_DOUBLE_EQ(grid.currentOffset(), -22);

    KitMotion::setReducesMotion(true);
    grid.setFields(fields(BarModuleGroup::family, flow, true));
    EXPECT_DOUBLE_EQ(grid.currentOffset(), 0) << "with reduced motion the grids only fade";
    // Reduced motion takes away the offset, not the transition: isSliding() stays true while the
    // grids fade.
    EXPECT_TRUE(grid.isSliding());
}

TEST_F(BarWelcomeGridTest, ClickingATileAsksToToggleItsModule)
{
    BarWelcomeGrid grid(fields(BarModuleGroup::developer, flowFor(BarModuleAvailability::all())), record);
    grid.resize(640, 300);
    grid.show();
    // Second in the developer group, after aiUsage, hence the expected git.
    auto *tile = grid.tiles()[1];
    tile->click();
    EXPECT_EQ(toggled, std::vector<BarModuleID> { git });
    EXPECT_FALSE(tile->isPicked()) << "the flow, not the click, picks";
}

TEST_F(BarWelcomeGridTest, APickedTileIsRingedLiftedAndShowsItsChipUndimmed)
{
    auto flow = flowFor(BarModuleAvailability::all());
    BarWelcomeGrid grid(fields(BarModuleGroup::developer, flow), record);
    grid.resize(640, 300);
    auto *tile = grid.tiles()[0];
    // Taken before the pick, as the values at rest that the animated ones are compared with.
    const auto unpicked = tile->currentLook();
    EXPECT_DOUBLE_EQ(unpicked.borderWidth, 0.5);
    EXPECT_EQ(unpicked.shadow.color.alpha(), 0);
    EXPECT_DOUBLE_EQ(unpicked.lift, 0);
    EXPECT_FALSE(tile->circle()->isOn());
    EXPECT_DOUBLE_EQ(tile->chip()->drawnOpacity(), BarItemChip::dimmedOpacity);

    flow.toggle(aiUsage);
    grid.setFields(fields(BarModuleGroup::developer, flow));
    EXPECT_EQ(grid.tiles()[0], tile) << "a change of picks keeps the tiles";
    // Far enough in for the change to have begun and too early for it to be over, so strict bounds
    // on both sides prove that it is animated rather than switched.
    advance(0.05);
    EXPECT_GT(tile->circle()->onProgress(), 0);
    EXPECT_LT(tile->circle()->onProgress(), 1);
    EXPECT_GT(tile->chip()->drawnOpacity(), BarItemChip::dimmedOpacity);
    EXPECT_LT(tile->chip()->drawnOpacity(), 1);
    advance(1);
    EXPECT_DOUBLE_EQ(tile->chip()->drawnOpacity(), 1);
    const auto picked = tile->currentLook();
    const auto appearance = BarPainting::appearance();
    EXPECT_DOUBLE_EQ(picked.borderWidth, 1.5);
    EXPECT_EQ(picked.border.rgba(), BarPalette::accent().color(appearance).rgba());
    EXPECT_EQ(picked.fill.rgba(), BarPalette::pickedTile().color(appearance).rgba());
    // The shadow takes the accent colour at 16 percent of its own alpha; the tolerance allows for
    // rounding in the stored alpha.
    EXPECT_NEAR(picked.shadow.color.alphaF(), 0.16 * BarPalette::accent().color(appearance).alphaF(), 0.01);
    EXPECT_DOUBLE_EQ(picked.lift, 1);
    EXPECT_TRUE(tile->isPicked());
    EXPECT_TRUE(tile->isChecked());
    EXPECT_TRUE(tile->circle()->isOn());
}

// Drawn at scale 2, as on a 2x screen: the glow under a picked tile's circle fades out below it
// rather than stop at a square around the circle; the item chip spans the tile between its
// paddings, its item keeping as much room after it as before it.
TEST_F(BarWelcomeGridTest, APickedTilesGlowFadesAtScaleTwoAndItsChipSpansTheTile)
{
    auto flow = flowFor(BarModuleAvailability::all());
    // Picked before the grid is built, so the tile is picked from the start and the test needs no
    // second setFields().
    flow.toggle(aiUsage);
    BarWelcomeGrid grid(fields(BarModuleGroup::developer, flow), record);
    grid.resize(640, 300);
    grid.show();
    advance(1);
    auto *tile = grid.tiles()[0];
    ASSERT_TRUE(tile->circle()->isOn());

    constexpr int scale = 2;
    // The image has twice the tile's size in each direction. The pixel ratio makes render() draw
    // at that scale, while pixel() still counts device pixels, so widget coordinates are
    // multiplied by `scale` before they are used for reading.
    QImage image(tile->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    tile->render(&image);
    const QRect circle = tile->circle()->geometry();
    const int size = static_cast<int>(BarWelcomeTile::circleSize);
    // The circle is drawn centred in its widget; its last pixel row is the one above `bottom + 1`.
    const int bottom = (circle.y() + (circle.height() + size) / 2) * scale - 1;
    const int groundX = 3 * scale;
    expectSoftShadowBelow(image, circle.center().x() * scale, bottom, groundX, 7 * scale, 24);

    const QRect chip = tile->chip()->geometry();
    const int padding = static_cast<int>(BarWelcomeTile::padding);
    EXPECT_EQ(chip.left(), padding);
    // Worked out from x and width because QRect::right() is one less than their sum and would make
    // the gap look one point too wide.
    EXPECT_EQ(tile->width() - chip.x() - chip.width(), padding);
    const auto *item = test::childOfType<BarItemImageView>(*tile->chip());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->x(), static_cast<int>(BarItemChip::leadingPadding));
    EXPECT_LE(item->x() + item->width(), chip.width() - static_cast<int>(BarItemChip::leadingPadding));
}

TEST_F(BarWelcomeGridTest, OnlyAnUnpickedTileShowsTheHoverWash)
{
    const auto appearance = BarAppearanceState::light();
    // The first two arguments run from 0 to 1, for picked and hovered. Hovering alone gives a wash
    // of about 3 percent; once the tile is picked, the same hover gives none.
    EXPECT_NEAR(BarWelcomeTile::look(0, 1, false, appearance).wash.alphaF(), 0.03, 0.005);
    EXPECT_EQ(BarWelcomeTile::look(1, 1, false, appearance).wash.alpha(), 0);
    EXPECT_DOUBLE_EQ(BarWelcomeTile::look(1, 0, true, appearance).lift, 0) << "reduced motion does not lift";
}

TEST_F(BarWelcomeGridTest, TheLabelledLookRecomposesTheChipsOfModulesOfferingIt)
{
    auto flow = flowFor(BarModuleAvailability::all());
    BarWelcomeGrid grid(fields(BarModuleGroup::system, flow), record);
    // Changed after the grid was built, so the style has to come from setFields() composing
    // existing tiles again, not from their construction.
    flow.look = BarWelcomeLook::labelled;
    grid.setFields(fields(BarModuleGroup::system, flow));
    EXPECT_EQ(grid.tiles()[1]->config().style, BarItemStyle::labelled) << "cpu offers the labelled style";
    EXPECT_NE(grid.tiles()[0]->config().style, BarItemStyle::labelled) << "overview does not";
}

// The spoken label joins title, summary and hint, while the tooltip holds the summary alone. On a
// greyed tile the reason takes the tooltip's place.
TEST_F(BarWelcomeGridTest, TileReadsAsTitleSummaryAndHint)
{
    EXPECT_EQ(BarWelcomeTile::accessibilityLabel(cpu), QStringLiteral("CPU: How busy the processor is. Just a glance"));
    BarWelcomeGrid grid(fields(BarModuleGroup::system, flowFor(BarModuleAvailability::all())), record);
    EXPECT_EQ(grid.tiles()[1]->toolTip(), QStringLiteral("How busy the processor is"));
}

} // namespace
} // namespace tarnwick
