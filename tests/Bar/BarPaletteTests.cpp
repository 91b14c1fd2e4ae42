/*
 * Checks the bar's palette against tables written out by hand, so a changed colour has to be
 * changed here too. The text in a row is turned into a QColor and compared with what the palette
 * resolves for light, dark and their two contrast forms. Palette colours and aliases go through
 * the same comparison, and an alias must also be the very object its target is. The remaining
 * tests cover fallback values, the wallpaper wash, and fonts as Qt really matches them, down to
 * the width of their digits.
 */
#include <TarnwickBar/Bar/BarItemPainter.h>
#include <TarnwickBar/Controls/BarPalette.h>

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// "#RRGGBB", "#RRGGBB@alpha", "black@alpha" or "white@alpha"; "" in a contrast column means the
// plain value of the same side.
QColor parsed(const std::string &text)
{
    const auto at = text.find('@');
    const std::string base = text.substr(0, at);
    const double alpha = at == std::string::npos ? 1.0 : std::stod(text.substr(at + 1));
    // The two words are matched first, and the rest is handed to QColor as a hex name. A misspelt
    // word therefore ends up as an invalid QColor, not as a parse error.
    QColor made = base == "black" ? QColor(Qt::black) : base == "white" ? QColor(Qt::white)
                                                                        : QColor(QString::fromStdString(base));
    // Alpha is set last because each branch above makes an opaque colour, and assigning the base
    // afterwards would lose it.
    made.setAlphaF(static_cast<float>(alpha));
    return made;
}

// One line of a table: the name the palette lists the colour under and its expected text per
// appearance. The columns stand in the order of the appearances array, and the comparison pairs
// the two by index alone.
struct Row
{
    std::string name;
    std::array<std::string, 4> values; // light, dark, contrast light, contrast dark
};

// The order carries meaning: each contrast appearance stands two places after the plain one of its
// side. The fallback for empty columns relies on that, so a new or moved appearance needs the
// tables and the index arithmetic changed with it.
constexpr std::array<BarAppearanceState, 4> appearances { BarAppearanceState::light(), BarAppearanceState::dark(),
    BarAppearanceState::contrastLight(), BarAppearanceState::contrastDark() };

// Compares one colour with its row in all four appearances. It uses EXPECT, so one run reports
// each appearance that differs, with the row's name and the appearance's index.
void expectResolves(const BarColor &color, const Row &row)
{
    for (std::size_t index = 0; index < appearances.size(); ++index) {
        // An empty contrast column borrows from its own side: index 2 takes 2 % 2 = 0, light, and
        // index 3 takes 3 % 2 = 1, dark. Columns 0 and 1 would fall back on themselves, so a row
        // has to fill both.
        const std::string &written = row.values[index].empty() ? row.values[index % 2] : row.values[index];
        const QColor expected = parsed(written);
        const QColor actual = color.color(appearances[index]);
        // rgb() packs a colour as 0xAARRGGBB, and the mask drops the top byte, leaving red, green
        // and blue to be equal exactly. Alpha is compared separately with some room.
        EXPECT_EQ(actual.rgb() & 0xFFFFFF, expected.rgb() & 0xFFFFFF) << row.name << " in appearance " << index;
        // The room is one step of an eight-bit alpha. An alpha of 0.12 kept in eight bits becomes
        // 31/255, about 0.1216, which is 0.0016 off and well inside 1/255, about 0.0039.
        EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 1.0 / 255) << row.name << " in appearance " << index;
    }
}

// The expected value of each palette colour. The palette test also compares the number of rows
// with the number of colours, so adding a colour to the palette without a row here fails.
const std::vector<Row> &paletteRows()
{
    // Built on the first call and kept until the program ends, so the reference returned stays
    // good for the loops that walk it.
    static const std::vector<Row> rows {
        { "secondaryInk", { "#48484D", "#D1D1D6", "#2C2C30", "#E5E5EA" } },
        { "mutedInk", { "#636368", "#A1A1A6", "#3A3A3E", "#C7C7CC" } },
        { "accent", { "#0A6CF0", "#0A7CF5", "#0050C0", "#3D9BFF" } },
        { "accentInk", { "#0A5FD0", "#6CB2FF", "#0048B0", "#9CCBFF" } },
        { "pebbleGrey", { "#C4C4C9", "#5E5E63", "#8E8E93", "#8E8E93" } },
        { "ink", { "#1D1D1F", "#F5F5F7", "", "" } },
        { "chipInk", { "#1D1D1F", "#F5F5F7", "", "" } },
        { "accentWash", { "#0A6CF0@0.12", "#409CFF@0.2", "", "" } },
        { "accentRing", { "#0A6CF0@0.35", "#409CFF@0.45", "", "" } },
        { "accentGlow", { "#0A6CF0@0.14", "#409CFF@0.24", "", "" } },
        { "orange", { "#FF9500", "#FF9F0A", "", "" } },
        { "red", { "#D70015", "#FF453A", "", "" } },
        { "attention", { "#F76B15", "#F76B15", "", "" } },
        { "lowInk", { "#C2410C", "#FF8A4C", "", "" } },
        { "doneGreen", { "#30A46C", "#30A46C", "", "" } },
        { "windowBackground", { "#F4F4F7", "#1E1E21", "", "" } },
        { "pageBackground", { "#FFFFFF", "#2B2B2E", "", "" } },
        { "welcomeBackground", { "#FBFBFD", "#1F1F22", "", "" } },
        { "groupFill", { "#FFFFFF", "#2A2A2D", "", "" } },
        { "tileFill", { "#FFFFFF", "#2C2C2F", "", "" } },
        { "welcomeTileFill", { "#FFFFFF", "#2C2C2F", "", "" } },
        { "cardFill", { "#FFFFFF", "#1D1D1F", "", "" } },
        { "stoneGrey", { "#A8A8AD", "#636366", "", "" } },
        { "circleSymbol", { "#3A3A3E", "#E5E5EA", "", "" } },
        { "wallpaperWarm", { "#F6C4B1", "#4A2246", "", "" } },
        { "wallpaperCool", { "#C3BAF3", "#262F78", "", "" } },
        { "inverseInk", { "white", "#1D1D1F", "", "" } },
        { "hairline", { "black@0.08", "white@0.09", "black@0.3", "white@0.34" } },
        { "tileStroke", { "black@0.08", "white@0.09", "black@0.3", "white@0.34" } },
        { "tileEdge", { "black@0.06", "white@0.06", "black@0.26", "white@0.3" } },
        { "tileSheen", { "white@0.55", "white@0.035", "white@0.8", "white@0.08" } },
        { "welcomeTileSheen", { "white@0.7", "white@0.05", "white@0.9", "white@0.1" } },
        { "selectionFill", { "black@0.07", "white@0.1", "black@0.14", "white@0.2" } },
        { "circleFill", { "black@0.07", "white@0.1", "black@0.14", "white@0.2" } },
        { "edgeShade", { "black@0.1", "white@0.1", "black@0.3", "white@0.3" } },
        { "buttonStroke", { "black@0.16", "white@0.14", "black@0.4", "white@0.4" } },
        { "chipFill", { "black@0.045", "white@0.07", "black@0.1", "white@0.14" } },
        { "popUpFill", { "black@0.055", "white@0.08", "black@0.12", "white@0.16" } },
        { "noteFill", { "black@0.06", "white@0.12", "black@0.14", "white@0.22" } },
        { "ringTrack", { "black@0.28", "white@0.3", "black@0.5", "white@0.5" } },
        { "pillFill", { "black@0.06", "white@0.08", "", "" } },
        { "edgeLight", { "white@0.8", "white@0.08", "", "" } },
        { "buttonFill", { "white", "white@0.1", "", "" } },
        { "raisedFill", { "white", "white@0.2", "", "" } },
        { "dotFaint", { "black@0.16", "white@0.2", "", "" } },
        { "dotStrong", { "black@0.4", "white@0.45", "", "" } },
        { "faintFill", { "black@0.05", "white@0.08", "", "" } },
        { "welcomeButtonFill", { "black@0.055", "white@0.08", "", "" } },
        { "hoverFill", { "black@0.06", "white@0.09", "", "" } },
        { "rowFill", { "black@0.035", "white@0.05", "", "" } },
        { "strikeInk", { "black@0.3", "white@0.3", "", "" } },
        { "barTrack", { "black@0.08", "white@0.14", "", "" } },
        { "progressTrack", { "black@0.1", "white@0.14", "", "" } },
        { "glyphStroke", { "black@0.35", "white@0.4", "", "" } },
    };
    return rows;
}

// The values the panels, module pages and welcome views state for the names they use.
const std::vector<Row> &aliasRows()
{
    // The values are spelled out again instead of being looked up through the target. An alias
    // pointed at the wrong colour then fails on its values, even though it would agree with that
    // target.
    static const std::vector<Row> rows {
        { "primaryText", { "#1D1D1F", "#F5F5F7", "", "" } },
        { "secondaryText", { "#636368", "#A1A1A6", "#3A3A3E", "#C7C7CC" } },
        { "tertiaryInk", { "#636368", "#A1A1A6", "#3A3A3E", "#C7C7CC" } },
        { "faintInk", { "#636368", "#A1A1A6", "#3A3A3E", "#C7C7CC" } },
        { "quietInk", { "#636368", "#A1A1A6", "#3A3A3E", "#C7C7CC" } },
        { "bodyText", { "#48484D", "#D1D1D6", "#2C2C30", "#E5E5EA" } },
        { "softInk", { "#48484D", "#D1D1D6", "#2C2C30", "#E5E5EA" } },
        { "link", { "#0A5FD0", "#6CB2FF", "#0048B0", "#9CCBFF" } },
        { "panelOrange", { "#F76B15", "#F76B15", "", "" } },
        { "green", { "#30A46C", "#30A46C", "", "" } },
        { "warning", { "#C2410C", "#FF8A4C", "", "" } },
        { "gaugeOutline", { "black@0.35", "white@0.4", "", "" } },
        { "gaugeTrack", { "black@0.08", "white@0.14", "", "" } },
        { "tickOutline", { "black@0.28", "white@0.3", "black@0.5", "white@0.5" } },
        { "faintRing", { "black@0.28", "white@0.3", "black@0.5", "white@0.5" } },
        { "controlFill", { "black@0.06", "white@0.12", "black@0.14", "white@0.22" } },
        { "card", { "#FFFFFF", "#2A2A2D", "", "" } },
        { "page", { "#F4F4F7", "#1E1E21", "", "" } },
        { "tileOn", { "#FFFFFF", "#2C2C2F", "", "" } },
        { "tileOff", { "white@0.55", "white@0.035", "white@0.8", "white@0.08" } },
        { "tileEdgeOn", { "black@0.08", "white@0.09", "black@0.3", "white@0.34" } },
        { "tileEdgeOff", { "black@0.06", "white@0.06", "black@0.26", "white@0.3" } },
        { "chipWell", { "black@0.045", "white@0.07", "black@0.1", "white@0.14" } },
        { "well", { "black@0.06", "white@0.08", "", "" } },
        { "raised", { "white", "white@0.2", "", "" } },
        { "litWash", { "#0A6CF0@0.14", "#409CFF@0.24", "", "" } },
        { "chosenWash", { "#0A6CF0@0.12", "#409CFF@0.2", "", "" } },
        { "chosenEdge", { "#0A6CF0@0.35", "#409CFF@0.45", "", "" } },
        { "tabTrack", { "black@0.055", "white@0.08", "black@0.12", "white@0.16" } },
        { "gridBackground", { "#FBFBFD", "#1F1F22", "", "" } },
        { "paper", { "#FBFBFD", "#1F1F22", "", "" } },
        { "pickedTile", { "#FFFFFF", "#2C2C2F", "", "" } },
        { "unpickedTile", { "white@0.7", "white@0.05", "white@0.9", "white@0.1" } },
        { "tile", { "#FFFFFF", "#2C2C2F", "", "" } },
        { "line", { "black@0.08", "white@0.09", "black@0.3", "white@0.34" } },
        { "welcomeTileEdge", { "black@0.08", "white@0.09", "black@0.3", "white@0.34" } },
        { "welcomeChipFill", { "black@0.05", "white@0.08", "", "" } },
        { "plainButton", { "black@0.055", "white@0.08", "", "" } },
        { "dotAhead", { "black@0.16", "white@0.2", "", "" } },
        { "dotDone", { "black@0.4", "white@0.45", "", "" } },
    };
    return rows;
}

TEST(BarPaletteTest, EveryColourResolvesInTheFourAppearances)
{
    const auto colors = BarPalette::colors();
    // Row names differ from one another, so equal counts together with a match for each row leave
    // no palette colour unlisted. This is an ASSERT because the rows mean little once the counts
    // disagree.
    ASSERT_EQ(colors.size(), paletteRows().size());
    for (const Row &row : paletteRows()) {
        const auto found = std::find_if(colors.begin(), colors.end(),
            [&](const BarNamedColor &named) { return named.name == row.name; });
        // Stops the test before found is dereferenced, as the end iterator points at no colour.
        ASSERT_NE(found, colors.end()) << row.name;
        expectResolves(*found->color, row);
    }
}

TEST(BarPaletteTest, EveryAliasHasTheValuesItsViewsStateAndIsItsTarget)
{
    const auto aliases = BarPalette::aliases();
    ASSERT_EQ(aliases.size(), aliasRows().size());
    const auto colors = BarPalette::colors();
    for (const Row &row : aliasRows()) {
        const auto alias = std::find_if(aliases.begin(), aliases.end(),
            [&](const BarColorAlias &named) { return named.name == row.name; });
        ASSERT_NE(alias, aliases.end()) << row.name;
        expectResolves(*alias->color, row);
        // The target is sought among the palette colours, not among the aliases, so an alias whose
        // target is named only in the alias list fails here.
        const auto target = std::find_if(colors.begin(), colors.end(),
            [&](const BarNamedColor &named) { return named.name == alias->target; });
        ASSERT_NE(target, colors.end()) << alias->target;
        // Compares the pointers, not the colours. A second BarColor with equal values would pass
        // expectResolves and still fail here, since a later change to one would leave the other
        // behind.
        EXPECT_EQ(alias->color, target->color) << row.name << " is one definition with " << alias->target;
    }
}

TEST(BarPaletteTest, ThePanelsOrangeIsAttentionNotTheSettingsOrange)
{
    // The first check takes addresses, so the two names must give one object. The second compares
    // values: an equal copy of the settings' orange under the panels' name would fail it.
    EXPECT_EQ(&BarPalette::panelOrange(), &BarPalette::attention());
    EXPECT_NE(BarPalette::panelOrange(), BarPalette::orange());
}

TEST(BarPaletteTest, DynamicColorTakesContrastValuesOnlyWhereGiven)
{
    // The arguments are light, dark and contrast light, with contrast dark left out. So contrast
    // light gives 0x708090, read as the bytes 70, 80 and 90, while contrast dark falls back to the
    // dark value 0x405060.
    const BarColor made = BarPalette::dynamicColor(0x102030, 0x405060, 0x708090);
    EXPECT_EQ(made.color(BarAppearanceState::contrastLight()), QColor(0x70, 0x80, 0x90));
    EXPECT_EQ(made.color(BarAppearanceState::contrastDark()), QColor(0x40, 0x50, 0x60));
    // The six hex digits hold no alpha, and the colour made from them has to be fully opaque.
    EXPECT_EQ(made.color(BarAppearanceState::dark()).alphaF(), 1.0f);
}

TEST(BarPaletteTest, WallpaperWashRunsFromBlueToViolet)
{
    // The order of the two ends matters: the first is the bluer one, 13 31 4A in the dark, and the
    // second has more red than green, 21 18 3E. Swapping them would turn the wash round.
    const auto &wash = BarPalette::wallpaperWash();
    EXPECT_EQ(wash[0].color(BarAppearanceState::dark()), QColor(0x13, 0x31, 0x4A));
    EXPECT_EQ(wash[1].color(BarAppearanceState::dark()), QColor(0x21, 0x18, 0x3E));
    EXPECT_EQ(wash[0].color(BarAppearanceState::light()), QColor(0xCF, 0xE3, 0xF1));
}

TEST(BarPaletteTest, FontsHaveTheirSizesAndWeights)
{
    struct Case
    {
        const BarFont &font;
        double points;
        QFont::Weight weight;
    };
    const std::vector<Case> cases { { BarPalette::titleFont(), 15, QFont::Bold },
        { BarPalette::headingFont(), 13, QFont::DemiBold }, { BarPalette::bodyFont(), 13, QFont::Normal },
        { BarPalette::captionFont(), 11.5, QFont::Normal } };
    for (const auto &[font, points, weight] : cases) {
        // Exact comparison of doubles is fine here, as 15, 13 and 11.5 are all represented exactly
        // in binary.
        EXPECT_EQ(font.points, points);
        EXPECT_EQ(font.font().weight(), weight);
        // The size is compared in pixels, so a font that took these numbers as typographic points
        // would come out larger on most screens. QFontInfo reports whole pixels, and the tolerance
        // of 1 lets 11.5 come back as 11 or 12.
        EXPECT_NEAR(QFontInfo(font.font()).pixelSize(), points, 1.0) << points;
    }
}

// A figure that changes in place (a clock, a count, a percentage) keeps its width only when every
// digit has the same advance: so in the font the figures are really drawn in, at each size and
// weight they are drawn at, in the items and in the panels.
TEST(BarPaletteTest, FiguresAreDrawnInAFontWhoseDigitsShareOneAdvance)
{
    struct Case
    {
        const char *name;
        QFont font;
    };
    // The first two fonts come from the code that draws the items. The panel fonts are put
    // together here from size and weight, so a panel that starts drawing figures in another size
    // or weight needs its own line.
    const std::vector<Case> cases { { "item text", BarItemPicture::textFont() },
        { "item stacked figures", BarItemPicture::stackedFont() },
        { "panel caption", BarFont { 11.5, QFont::Normal }.font() },
        { "panel body", BarFont { 13, QFont::Medium }.font() },
        { "panel heading", BarFont { 13, QFont::DemiBold }.font() },
        { "panel large figure", BarFont { 28, QFont::Bold }.font() } };
    for (const auto &[name, font] : cases) {
        // QFontInfo names the family Qt matched, whereas QFont::family() would repeat the one
        // asked for and hide a substitute.
        const QString used = QFontInfo(font).family();
        EXPECT_EQ(used, QString::fromLatin1(BarPalette::fontFamily))
            << name << " is drawn in " << used.toStdString() << ": the package depends on fonts-dejavu-core";
        const QFontMetricsF metrics(font);
        const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
        // A font that measured every digit as 0 would pass the equality below, so the width has to
        // be real first.
        EXPECT_GT(zero, 0) << name;
        // Comparing '1' to '9' with '0' is enough: digits that all equal the same width equal one
        // another.
        for (char digit = '1'; digit <= '9'; ++digit)
            EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << name << ", digit " << digit;
    }
}

} // namespace
} // namespace tarnwick
