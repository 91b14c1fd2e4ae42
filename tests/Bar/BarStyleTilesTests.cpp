/*
 * Tests the grid of tiles in which a module's bar style is chosen: the words on the tiles, the
 * mark on the selected one, the previews, the glow and the layout. The grid reads and writes its
 * style through a binding to two fields of the fixture, so a test can change the style from
 * outside or see what a click wrote. Animation runs in virtual time, and the painting tests render
 * the grid or a tile into an image or record the texts it draws.
 */
#include "BarSettingsPagesSupport.h"

#include <TarnwickBar/Settings/BarStyleTiles.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickKit/Interface/PaintedText.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

class BarStyleTilesTest : public test::SettingsPageTest
{
protected:
    // Tiles over a style the test keeps, counting every write.
    std::unique_ptr<BarStyleTiles> tiles(BarModuleID id, BarItemStyle start)
    {
        // A test that needs a controller with its own settings makes it first, and it is then
        // kept.
        if (!controller)
            makeController({});
        style = start;
        // The binding's lambdas refer to the fixture: a choice is logged in writes and becomes the
        // style that the next read returns.
        auto made = std::make_unique<BarStyleTiles>(id,
            BarBinding<BarItemStyle> { [this] { return style; },
                [this](BarItemStyle chosen) {
                    writes.push_back(chosen);
                    style = chosen;
                } },
            *controller);
        // The height follows from the width, so it is asked for at the same 620. The tiles need
        // this layout before their shapes can be clicked or measured.
        made->resize(620, made->heightForWidth(620));
        made->show();
        return made;
    }

    static std::vector<std::string> titles(const BarStyleTiles &grid)
    {
        std::vector<std::string> found;
        for (const BarStyleTile *tile : grid.tiles())
            found.push_back(tile->title().toStdString());
        return found;
    }

    static std::vector<std::string> details(const BarStyleTiles &grid)
    {
        std::vector<std::string> found;
        for (const BarStyleTile *tile : grid.tiles())
            found.push_back(tile->detail().toStdString());
        return found;
    }

    // Counts over the whole grid, so a test can tell that the mark has moved and not just been
    // added to a second tile.
    static int selectedCount(const BarStyleTiles &grid)
    {
        int count = 0;
        for (const BarStyleTile *tile : grid.tiles())
            count += tile->isSelected() ? 1 : 0;
        return count;
    }

    // A click in the middle of the tile's shape.
    static void choose(BarStyleTile *tile) { test::click(*tile, tile->tileRect().center()); }

    BarItemStyle style = BarItemStyle::glyph;
    std::vector<BarItemStyle> writes;
};

// The order matters beyond this test, since others pick tiles by index: for the processor module,
// 0 is Both, 2 is Graph and 3 is Symbol.
TEST_F(BarStyleTilesTest, OffersEachModulesStylesInCatalogueOrderWithTheirWords)
{
    using enum BarModuleID;
    struct Case
    {
        BarModuleID id;
        std::vector<std::string> titles;
        std::vector<std::string> details;
    };
    // The words depend on the module as well as the style: Both is described as graph and figure
    // for one module, and as bars and figures or ring and figure for others.
    const Case cases[] = {
        { cpu, { "Both", "Figure", "Graph", "Symbol", "Labelled" },
            { "Graph and figure", "The figure now", "The last minute", "Just its symbol", "Its name, small" } },
        { overview, { "Symbol", "Bars", "Figures", "Both" },
            { "Just its symbol", "Each one's share", "Up to three", "Bars and figures" } },
        { aiUsage, { "Figure", "Both", "Ring", "Symbol", "Labelled" },
            { "The nearest limit", "Ring and figure", "Fills as you use it", "Just its symbol", "Its name, small" } },
        { ping, { "Figure", "Both", "Graph", "Symbol", "Labelled" },
            { "The figure now", "Graph and figure", "The last minute", "Just its symbol", "Its name, small" } },
        { git, { "Figure", "Symbol", "Labelled" }, { "The figure now", "Just its symbol", "Its name, small" } },
        { weather, { "Figure", "Symbol" }, { "The figure now", "Just its symbol" } },
        { wifi, { "Symbol", "Figure" }, { "Just its symbol", "The figure now" } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(std::string(toString(row.id)));
        const auto grid = tiles(row.id, info(row.id).defaultStyle());
        EXPECT_EQ(titles(*grid), row.titles);
        EXPECT_EQ(details(*grid), row.details);
    }
}

TEST_F(BarStyleTilesTest, MarksTheSelectedStyleAloneAndNamesItForAccessibility)
{
    const auto grid = tiles(BarModuleID::cpu, BarItemStyle::graph);
    EXPECT_EQ(selectedCount(*grid), 1);
    const BarStyleTile *graph = grid->tiles().at(2);
    EXPECT_TRUE(graph->isSelected());
    // The checked state has to follow the selection, as it is what assistive tools read. The
    // accessible name joins the title and the description with a colon.
    EXPECT_TRUE(graph->isChecked());
    EXPECT_EQ(graph->accessibleName().toStdString(), "Graph: The last minute");
    EXPECT_FALSE(grid->tiles().at(0)->isChecked());
}

TEST_F(BarStyleTilesTest, ChoosingATileWritesItsStyleAndMovesTheMark)
{
    const auto grid = tiles(BarModuleID::cpu, BarItemStyle::valueAndGraph);
    BarStyleTile *symbol = grid->tiles().at(3);
    choose(symbol);
    // The Symbol tile stands for the glyph style. The write goes through the binding, and the mark
    // then follows the style read back.
    EXPECT_EQ(writes, std::vector<BarItemStyle> { BarItemStyle::glyph });
    EXPECT_TRUE(symbol->isSelected());
    EXPECT_FALSE(grid->tiles().at(0)->isSelected());
    EXPECT_EQ(selectedCount(*grid), 1);
    // A click in the gap beside a tile's rounded corner is no choice.
    test::click(*symbol, QPointF(symbol->tileRect().topLeft()) + QPointF(1, 1));
    EXPECT_EQ(writes.size(), 1U);
}

TEST_F(BarStyleTilesTest, SelectionSpringsBetweenTheLooksInVirtualTime)
{
    const auto grid = tiles(BarModuleID::memory, BarItemStyle::value);
    BarStyleTile *graph = grid->tiles().at(2);
    // The style changes here without a click, so the grid does not know of it until refresh()
    // reads the binding again.
    style = BarItemStyle::graph;
    grid->refresh();
    // Right after the refresh the spring has only started. Two virtual seconds are enough for it
    // to end at exactly 1 on the new tile.
    EXPECT_LT(graph->selectedProgress(), 1);
    advance(2);
    EXPECT_DOUBLE_EQ(graph->selectedProgress(), 1);
    EXPECT_DOUBLE_EQ(grid->tiles().at(0)->selectedProgress(), 0);

    const BarAppearanceState light {};
    // The look is worked out from the progress alone for a given appearance, so the two ends can
    // be checked without a tile: 1 is the full accent border and mark, 0 the plain edge with the
    // mark unseen at its starting scale.
    const auto selected = BarStyleTile::look(1, light);
    EXPECT_EQ(selected.border, BarPalette::accent().color(light));
    EXPECT_DOUBLE_EQ(selected.borderWidth, BarStyleTile::selectedBorder);
    EXPECT_DOUBLE_EQ(selected.markOpacity, 1);
    const auto plain = BarStyleTile::look(0, light);
    EXPECT_EQ(plain.border, BarPalette::tileEdgeOn().color(light));
    EXPECT_DOUBLE_EQ(plain.borderWidth, BarStyleTile::plainBorder);
    EXPECT_DOUBLE_EQ(plain.markOpacity, 0);
    EXPECT_DOUBLE_EQ(plain.markScale, BarStyleTile::markStartScale);
}

TEST_F(BarStyleTilesTest, PreviewsShowTheModuleAsOnInEachTilesStyle)
{
    makeController({});
    // The stored style is the same for the whole module, so a preview that used it in place of its
    // tile's own style would fail on the other tiles.
    controller->registry().setStyle(BarItemStyle::glyph, BarModuleID::cpu);
    const auto grid = tiles(BarModuleID::cpu, BarItemStyle::glyph);
    const auto context = controller->itemContext(Clock::system().now());
    for (const BarStyleTile *tile : grid->tiles()) {
        SCOPED_TRACE(std::string(toString(tile->style())));
        // The expected image is composed from a configuration that is switched on and has the
        // tile's style, with a context taken from the same controller.
        EXPECT_EQ(tile->preview(), BarItemComposer::compose(BarModuleConfig(BarModuleID::cpu, true, tile->style()), context));
    }
    // Makes sure that the style shows at all: Both and Symbol must not give the same picture.
    EXPECT_NE(grid->tiles().at(0)->preview(), grid->tiles().at(3)->preview());
}

// The selected tile's glow fades out inside the grid, below it and beside it, whichever column it
// stands in: never cut square at a widget's edge.
TEST_F(BarStyleTilesTest, TheSelectedTilesGlowFadesOutWithinTheGrid)
{
    const auto grid = tiles(BarModuleID::cpu, BarItemStyle::valueAndGraph);
    // Starts fully transparent, so any alpha read later was painted by the grid's children.
    QImage image(grid->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise fill the image
    // and hide the glow's alpha.
    grid->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const BarStyleTile *both = grid->tiles().at(0);
    ASSERT_TRUE(both->isSelected());
    // The tile's shape is in the tile's own coordinates and the image in the grid's, so it is
    // moved by the tile's position.
    const QRect shape = both->tileRect().toAlignedRect().translated(both->pos());
    const auto alphaAt = [&image](int x, int y) { return qAlpha(image.pixel(x, y)); };

    const int middle = shape.center().x();
    EXPECT_GT(alphaAt(middle, shape.bottom() + 3), 8) << "no glow below the tile";
    EXPECT_LE(alphaAt(middle, image.height() - 1), 2) << "the glow is cut at the grid's bottom";
    // Walks down from the tile to the grid's last row. A fade changes little from one row to the
    // next, so a step of more than 12 in alpha counts as a cut edge.
    for (int y = shape.bottom() + 1; y + 1 < image.height(); ++y)
        EXPECT_LE(std::abs(alphaAt(middle, y) - alphaAt(middle, y + 1)), 12) << "a hard edge " << y - shape.bottom() << " below";

    // The first tile stands in the leftmost column, where the glow has the least room beside it.
    ASSERT_GE(shape.left(), 3) << "no room for the glow on the left";
    const int row = shape.center().y();
    EXPECT_GT(alphaAt(shape.left() - 2, row), 4) << "no glow beside the tile";
    EXPECT_LE(alphaAt(0, row), 2) << "the glow is cut at the grid's left edge";
}

TEST_F(BarStyleTilesTest, GridKeepsFiveColumnsWhateverTheCount)
{
    const double width = 540;
    // Five columns have four gaps between them. Two tiles get this same width and do not share the
    // whole row.
    const double column = (width - 4 * BarStyleTiles::spacing) / 5;
    const auto two = BarStyleTiles::cellFrames(2, width);
    ASSERT_EQ(two.size(), 2U);
    EXPECT_DOUBLE_EQ(two[0].width(), column);
    EXPECT_DOUBLE_EQ(two[1].left(), column + BarStyleTiles::spacing);
    EXPECT_DOUBLE_EQ(two[1].height(), BarStyleTile::tileHeight);

    const auto seven = BarStyleTiles::cellFrames(7, width);
    // The sixth cell, index 5, begins the second row: back at the left edge, one tile and one gap
    // down.
    EXPECT_DOUBLE_EQ(seven[5].left(), 0);
    EXPECT_DOUBLE_EQ(seven[5].top(), BarStyleTile::tileHeight + BarStyleTiles::spacing);

    const auto narrow = BarStyleTiles::cellFrames(5, 200);
    // A fifth of 200 is 40 points at most, even before the gaps. The columns stop shrinking at
    // their minimum, so a grid this narrow runs past the width it was given.
    EXPECT_DOUBLE_EQ(narrow[4].width(), BarStyleTiles::minimumColumnWidth);
}

// The titles of a row stand level, whether their descriptions take one line or two.
TEST_F(BarStyleTilesTest, TitlesStandLevelWhateverTheirDescriptionsLength)
{
    auto grid = tiles(BarModuleID::cpu, BarItemStyle::glyph);
    std::set<std::size_t> lineCounts;
    std::set<double> titleTops;
    for (BarStyleTile *tile : grid->tiles()) {
        // The room for text is the tile's shape less the padding on both sides, and the number of
        // lines depends on it.
        const double textWidth = tile->tileRect().width() - 2 * BarStyleTile::padding;
        lineCounts.insert(BarStyleTile::detailLines(tile->detail(), textWidth).size());
        std::vector<PaintedText> painted;
        // The recorder is shared by all painted texts and refers to a local list, so it is set
        // just around the grab, which paints the tile at once, and cleared before the list goes
        // away.
        PaintedTexts::setRecorder([&painted](const PaintedText &text) { painted.push_back(text); });
        (void)tile->grab();
        PaintedTexts::setRecorder({});
        const auto title = std::ranges::find(painted, tile->title(), &PaintedText::whole);
        ASSERT_NE(title, painted.end()) << tile->title().toStdString();
        titleTops.insert(title->room.top());
    }
    // Guards the check below: with descriptions all of one length, level titles would prove
    // nothing.
    ASSERT_GT(lineCounts.size(), 1U) << "every description takes as many lines: nothing to compare";
    EXPECT_EQ(titleTops.size(), 1U);
}

TEST_F(BarStyleTilesTest, DescriptionsStopAtTwoLines)
{
    const double width = 90;
    EXPECT_EQ(BarStyleTile::detailLines(QStringLiteral("Just its symbol"), 200).size(), 1U);
    const QString longText = QStringLiteral("A description that goes on and on well past the room of two lines");
    const auto lines = BarStyleTile::detailLines(longText, width);
    ASSERT_EQ(lines.size(), 2U);
    // Text that does not fit is cut with an ellipsis, the character 0x2026, at the end of the
    // second line.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    const QFontMetricsF metrics(BarPainting::systemFont(BarStyleTile::detailPoints));
    // The ellipsis counts towards the width: the cut line with it must still fit into 90 points,
    // measured in the description's own font.
    EXPECT_LE(metrics.horizontalAdvance(lines[1]), width);
}

} // namespace
} // namespace tarnwick
