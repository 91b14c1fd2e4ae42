#include <TarnwickBar/BarItemImage.h>
#include <TarnwickBar/BarWelcomeMenuBar.h>

#include <Support/VirtualTime.h>

#include <QPainter>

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

BarWelcomeModulesBar::Fields fieldsWith(std::vector<BarModuleID> ids, std::optional<BarModuleID> lit = std::nullopt)
{
    std::vector<BarModuleConfig> configs;
    for (const auto id : ids)
        configs.emplace_back(id, true, info(id).defaultStyle());
    return { configs, lit, sampleContext(), QImage() };
}

BarWelcomeModulesBar::StripContent content(std::vector<double> items)
{
    BarWelcomeModulesBar::StripContent measured;
    measured.itemWidths = std::move(items);
    measured.clockWidth = 90;
    measured.emptyTextWidth = 130;
    measured.menuWidths = { 200, 120, 50 };
    return measured;
}

class BarWelcomeMenuBarTest : public test::VirtualTimeTest
{
};

TEST_F(BarWelcomeMenuBarTest, LabelNamesTheItemsOrSaysTheBarIsEmpty)
{
    EXPECT_EQ(BarWelcomeModulesBar::accessibilityLabel({}),
        QStringLiteral("The menu bar, with nothing of Tarnwick Pennant's in it yet"));
    EXPECT_EQ(BarWelcomeModulesBar::accessibilityLabel(fieldsWith({ overview, cpu, memory }).configs),
        QStringLiteral("The menu bar with Overview, CPU, Memory"));
}

TEST_F(BarWelcomeMenuBarTest, AppMenusGiveWayBeforeTheItemsAndTheClockNeverDoes)
{
    struct Case
    {
        const char *name;
        double width;
        std::vector<double> items;
        std::optional<int> menus;
    };
    // Clock 90 + 8, items 12 + (w + 12) each: one 30-wide item takes 54.
    const Case cases[] = {
        { "room for every menu", 16 + 98 + 54 + 200, { 30 }, 4 },
        { "two menus", 16 + 98 + 54 + 199, { 30 }, 2 },
        { "finder alone", 16 + 98 + 54 + 60, { 30 }, 0 },
        { "no menus", 16 + 98 + 54 + 40, { 30 }, std::nullopt },
        { "empty bar keeps its text", 16 + 98 + 142 + 200, {}, 4 },
    };
    for (const auto &c : cases) {
        const auto layout = BarWelcomeModulesBar::stripLayout(content(c.items), c.width);
        EXPECT_EQ(layout.menuCount, c.menus) << c.name;
        EXPECT_DOUBLE_EQ(layout.clock.width(), 90) << c.name;
        EXPECT_DOUBLE_EQ(layout.clock.right(), c.width - 8) << c.name;
        EXPECT_EQ(layout.emptyText.has_value(), c.items.empty()) << c.name;
    }
}

TEST_F(BarWelcomeMenuBarTest, ItemsWiderThanTheStripLoseTheirLeadingSide)
{
    const auto layout = BarWelcomeModulesBar::stripLayout(content(std::vector<double>(10, 60)), 400);
    EXPECT_FALSE(layout.menuCount);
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
    const Case cases[] = {
        { "narrower in proportion: fitted to the width", { 100, 200 }, { 0, 0, 400, 800 } },
        { "wider in proportion: 56 high, centred", { 1000, 50 }, { -360, 0, 1120, 56 } },
        { "zero width does not divide by zero", { 0, 100 }, { 0, 0, 400, 40000 } },
        { "zero height does not divide by zero", { 100, 0 }, { -2600, 0, 5600, 56 } },
    };
    for (const auto &c : cases) {
        const QRectF frame = BarWelcomeBackdrop::drawnFrame({ 400, 56 }, c.picture);
        EXPECT_TRUE(std::isfinite(frame.width()) && std::isfinite(frame.height())) << c.name;
        EXPECT_EQ(frame, c.frame) << c.name;
    }
}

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
    EXPECT_DOUBLE_EQ(bar.appearance(0), 1);
    bar.setFields(fieldsWith({ cpu, memory }, memory));
    ASSERT_EQ(bar.itemViews().size(), 2u);
    EXPECT_DOUBLE_EQ(bar.appearance(0), 1);
    EXPECT_LT(bar.appearance(1), 1);
    advance(1);
    EXPECT_DOUBLE_EQ(bar.appearance(1), 1);

    auto labelled = fieldsWith({ cpu, memory });
    labelled.configs[0].style = BarItemStyle::labelled;
    bar.setFields(labelled);
    EXPECT_LT(bar.appearance(0), 1) << "a new style is a new item";
    EXPECT_DOUBLE_EQ(bar.appearance(1), 1);
}

TEST_F(BarWelcomeMenuBarTest, WithoutAPictureTheBandHairlineAndBorderAreStillDrawn)
{
    BarWelcomeModulesBar bar(fieldsWith({}));
    bar.resize(400, 56);
    QImage light(bar.size(), QImage::Format_ARGB32_Premultiplied);
    light.fill(Qt::transparent);
    bar.render(&light, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(light.pixel(200, 40)), 0) << "no backdrop below the band";
    EXPECT_GT(qAlpha(light.pixel(200, 10)), 0) << "the band's tint";
    EXPECT_GT(qAlpha(light.pixel(200, 55)), 0) << "the border";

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
