/*
 * Holds the colour and font values of the interface and turns them into Qt objects on request. A
 * BarColor carries a light and a dark tone plus optional increased-contrast ones, and the choice
 * between them is made only when a caller asks for a QColor. The accessors hand out references to
 * values built once, on first use. Two tables then pair those accessors with their names as text,
 * one for the colours and one for the aliases, so that code can walk the palette. Fonts likewise
 * keep a plain size and are scaled to the screen when built.
 */
#include <TarnwickBar/Controls/BarPalette.h>

#include <QGuiApplication>
#include <QScreen>

namespace tarnwick {

namespace {

// Takes the tone as 0xRRGGBB, with the alpha given separately: 0x0A6CF0 gives red 10, green 108,
// blue 240. Bits above the lowest 24 are masked off, so an alpha byte written into the number has
// no effect.
QColor rgb(std::uint32_t value, double alpha = 1)
{
    QColor made = QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    made.setAlphaF(static_cast<float>(alpha));
    return made;
}

// Translucent black darkens whatever is beneath it, so one value serves on several grounds; an
// alpha of 0.08 is about 20 of 255.
QColor black(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}

QColor white(double alpha = 1)
{
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}

// Leaves both contrast tones empty, so color() gives the ordinary light or dark tone even when
// increased contrast is on.
BarColor pair(QColor light, QColor dark)
{
    return BarColor { std::move(light), std::move(dark), std::nullopt, std::nullopt };
}

// The order of arguments is light, dark, contrast light, contrast dark. All four are QColor, so
// the compiler does not notice two that are swapped.
BarColor four(QColor light, QColor dark, QColor contrastLight, QColor contrastDark)
{
    return BarColor { std::move(light), std::move(dark), std::move(contrastLight), std::move(contrastDark) };
}

// Points are logical pixels: the size in Qt's points that draws that many logical pixels.
double qtPoints(double points)
{
    constexpr double pointsPerInch = 72;
    constexpr double standardDpi = 96;
    // Without an application object or a primary screen the size is worked out at 96 dots per inch
    // instead.
    const QScreen *screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    const double dpi = screen ? screen->logicalDotsPerInchY() : standardDpi;
    // At 96 dots per inch 13 becomes 9.75 points; at 120 it becomes 7.8, which Qt scales back up
    // to 13 logical pixels.
    return points * pointsPerInch / dpi;
}

} // namespace

QColor BarColor::color(const BarAppearanceState &appearance) const
{
    // Each contrast tone falls back to its own ordinary tone, so a colour may define one and not
    // the other. The fallback never crosses between light and dark.
    if (appearance.increasedContrast)
        return appearance.isDark ? contrastDark.value_or(dark) : contrastLight.value_or(light);
    return appearance.isDark ? dark : light;
}

// Reads the shared appearance at the moment of the call. The QColor returned is a plain value that
// does not follow a later change of appearance, so ask again when painting rather than keep it.
QColor BarColor::current() const
{
    return color(DesktopAppearance::shared().state());
}

// The size is converted on every call, against the primary screen's density at that time; a QFont
// already handed out keeps the size it was made with.
QFont BarFont::font() const
{
    QFont made { QString::fromLatin1(BarPalette::fontFamily) };
    made.setPointSizeF(qtPoints(points));
    made.setWeight(weight);
    return made;
}

// The contrast tones are independent of each other: one left out stays empty and color() uses the
// ordinary tone in its place.
BarColor BarPalette::dynamicColor(std::uint32_t light, std::uint32_t dark,
    std::optional<std::uint32_t> highContrastLight, std::optional<std::uint32_t> highContrastDark)
{
    BarColor made = pair(rgb(light), rgb(dark));
    if (highContrastLight)
        made.contrastLight = rgb(*highContrastLight);
    if (highContrastDark)
        made.contrastDark = rgb(*highContrastDark);
    return made;
}

// Defines one accessor whose value is a function-local static. It is built on the first call, so
// it does not depend on the order in which files initialise their globals, and its address stays
// good until the program ends, which the tables below rely on.
#define TARNWICK_PALETTE_COLOR(name, ...)                                                          \
    const BarColor &BarPalette::name()                                                             \
    {                                                                                              \
        static const BarColor made = __VA_ARGS__;                                                  \
        return made;                                                                               \
    }

// These first five spell out their contrast tones, in the order light, dark, contrast light,
// contrast dark: secondaryInk goes from 0x48484D to 0x2C2C30 in light when contrast is increased.
// The opaque and tinted pairs after them look the same at either contrast.
TARNWICK_PALETTE_COLOR(secondaryInk, dynamicColor(0x48484D, 0xD1D1D6, 0x2C2C30, 0xE5E5EA))
TARNWICK_PALETTE_COLOR(mutedInk, dynamicColor(0x636368, 0xA1A1A6, 0x3A3A3E, 0xC7C7CC))
TARNWICK_PALETTE_COLOR(accent, dynamicColor(0x0A6CF0, 0x0A7CF5, 0x0050C0, 0x3D9BFF))
TARNWICK_PALETTE_COLOR(accentInk, dynamicColor(0x0A5FD0, 0x6CB2FF, 0x0048B0, 0x9CCBFF))
TARNWICK_PALETTE_COLOR(pebbleGrey, dynamicColor(0xC4C4C9, 0x5E5E63, 0x8E8E93, 0x8E8E93))

TARNWICK_PALETTE_COLOR(ink, pair(rgb(0x1D1D1F), rgb(0xF5F5F7)))
TARNWICK_PALETTE_COLOR(chipInk, pair(rgb(0x1D1D1F), rgb(0xF5F5F7)))
TARNWICK_PALETTE_COLOR(accentWash, pair(rgb(0x0A6CF0, 0.12), rgb(0x409CFF, 0.2)))
TARNWICK_PALETTE_COLOR(accentRing, pair(rgb(0x0A6CF0, 0.35), rgb(0x409CFF, 0.45)))
TARNWICK_PALETTE_COLOR(accentGlow, pair(rgb(0x0A6CF0, 0.14), rgb(0x409CFF, 0.24)))
TARNWICK_PALETTE_COLOR(orange, pair(rgb(0xFF9500), rgb(0xFF9F0A)))
TARNWICK_PALETTE_COLOR(red, pair(rgb(0xD70015), rgb(0xFF453A)))
TARNWICK_PALETTE_COLOR(attention, pair(rgb(0xF76B15), rgb(0xF76B15)))
TARNWICK_PALETTE_COLOR(lowInk, pair(rgb(0xC2410C), rgb(0xFF8A4C)))
TARNWICK_PALETTE_COLOR(doneGreen, pair(rgb(0x30A46C), rgb(0x30A46C)))
TARNWICK_PALETTE_COLOR(windowBackground, pair(rgb(0xF4F4F7), rgb(0x1E1E21)))
TARNWICK_PALETTE_COLOR(pageBackground, pair(rgb(0xFFFFFF), rgb(0x2B2B2E)))
TARNWICK_PALETTE_COLOR(welcomeBackground, pair(rgb(0xFBFBFD), rgb(0x1F1F22)))
TARNWICK_PALETTE_COLOR(groupFill, pair(rgb(0xFFFFFF), rgb(0x2A2A2D)))
TARNWICK_PALETTE_COLOR(tileFill, pair(rgb(0xFFFFFF), rgb(0x2C2C2F)))
TARNWICK_PALETTE_COLOR(welcomeTileFill, pair(rgb(0xFFFFFF), rgb(0x2C2C2F)))
TARNWICK_PALETTE_COLOR(cardFill, pair(rgb(0xFFFFFF), rgb(0x1D1D1F)))
TARNWICK_PALETTE_COLOR(stoneGrey, pair(rgb(0xA8A8AD), rgb(0x636366)))
TARNWICK_PALETTE_COLOR(circleSymbol, pair(rgb(0x3A3A3E), rgb(0xE5E5EA)))
TARNWICK_PALETTE_COLOR(wallpaperWarm, pair(rgb(0xF6C4B1), rgb(0x4A2246)))
TARNWICK_PALETTE_COLOR(wallpaperCool, pair(rgb(0xC3BAF3), rgb(0x262F78)))
TARNWICK_PALETTE_COLOR(inverseInk, pair(white(), rgb(0x1D1D1F)))

const std::array<BarColor, 2> &BarPalette::wallpaperWash()
{
    // Two colours under one accessor do not fit the macro, so the static is written out; this pair
    // is also absent from the table in colors().
    static const std::array<BarColor, 2> made { pair(rgb(0xCFE3F1), rgb(0x13314A)),
        pair(rgb(0xE4DCF3), rgb(0x21183E)) };
    return made;
}

TARNWICK_PALETTE_COLOR(hairline, four(black(0.08), white(0.09), black(0.3), white(0.34)))
TARNWICK_PALETTE_COLOR(tileStroke, four(black(0.08), white(0.09), black(0.3), white(0.34)))
TARNWICK_PALETTE_COLOR(tileEdge, four(black(0.06), white(0.06), black(0.26), white(0.3)))
TARNWICK_PALETTE_COLOR(tileSheen, four(white(0.55), white(0.035), white(0.8), white(0.08)))
TARNWICK_PALETTE_COLOR(welcomeTileSheen, four(white(0.7), white(0.05), white(0.9), white(0.1)))
TARNWICK_PALETTE_COLOR(selectionFill, four(black(0.07), white(0.1), black(0.14), white(0.2)))
TARNWICK_PALETTE_COLOR(circleFill, four(black(0.07), white(0.1), black(0.14), white(0.2)))
TARNWICK_PALETTE_COLOR(edgeShade, four(black(0.1), white(0.1), black(0.3), white(0.3)))
TARNWICK_PALETTE_COLOR(buttonStroke, four(black(0.16), white(0.14), black(0.4), white(0.4)))
TARNWICK_PALETTE_COLOR(chipFill, four(black(0.045), white(0.07), black(0.1), white(0.14)))
TARNWICK_PALETTE_COLOR(popUpFill, four(black(0.055), white(0.08), black(0.12), white(0.16)))
TARNWICK_PALETTE_COLOR(noteFill, four(black(0.06), white(0.12), black(0.14), white(0.22)))
TARNWICK_PALETTE_COLOR(ringTrack, four(black(0.28), white(0.3), black(0.5), white(0.5)))
TARNWICK_PALETTE_COLOR(pillFill, pair(black(0.06), white(0.08)))
TARNWICK_PALETTE_COLOR(edgeLight, pair(white(0.8), white(0.08)))
TARNWICK_PALETTE_COLOR(buttonFill, pair(white(), white(0.1)))
TARNWICK_PALETTE_COLOR(raisedFill, pair(white(), white(0.2)))
TARNWICK_PALETTE_COLOR(dotFaint, pair(black(0.16), white(0.2)))
TARNWICK_PALETTE_COLOR(dotStrong, pair(black(0.4), white(0.45)))
TARNWICK_PALETTE_COLOR(faintFill, pair(black(0.05), white(0.08)))
TARNWICK_PALETTE_COLOR(welcomeButtonFill, pair(black(0.055), white(0.08)))
TARNWICK_PALETTE_COLOR(hoverFill, pair(black(0.06), white(0.09)))
TARNWICK_PALETTE_COLOR(rowFill, pair(black(0.035), white(0.05)))
TARNWICK_PALETTE_COLOR(strikeInk, pair(black(0.3), white(0.3)))
TARNWICK_PALETTE_COLOR(barTrack, pair(black(0.08), white(0.14)))
TARNWICK_PALETTE_COLOR(progressTrack, pair(black(0.1), white(0.14)))
TARNWICK_PALETTE_COLOR(glyphStroke, pair(black(0.35), white(0.4)))

#undef TARNWICK_PALETTE_COLOR

#define TARNWICK_NAMED(name) BarNamedColor { #name, &BarPalette::name() }

std::span<const BarNamedColor> BarPalette::colors()
{
    // Building the table calls each accessor listed, so the first call makes those colours too.
    // The text is the accessor's own name, and renaming an accessor changes it. A new colour must
    // be added here by hand, as defining it with the macro above does not enter it.
    static const std::array made {
        TARNWICK_NAMED(secondaryInk), TARNWICK_NAMED(mutedInk), TARNWICK_NAMED(accent),
        TARNWICK_NAMED(accentInk), TARNWICK_NAMED(pebbleGrey), TARNWICK_NAMED(ink),
        TARNWICK_NAMED(chipInk), TARNWICK_NAMED(accentWash), TARNWICK_NAMED(accentRing),
        TARNWICK_NAMED(accentGlow), TARNWICK_NAMED(orange), TARNWICK_NAMED(red),
        TARNWICK_NAMED(attention), TARNWICK_NAMED(lowInk), TARNWICK_NAMED(doneGreen),
        TARNWICK_NAMED(windowBackground), TARNWICK_NAMED(pageBackground),
        TARNWICK_NAMED(welcomeBackground), TARNWICK_NAMED(groupFill), TARNWICK_NAMED(tileFill),
        TARNWICK_NAMED(welcomeTileFill), TARNWICK_NAMED(cardFill), TARNWICK_NAMED(stoneGrey),
        TARNWICK_NAMED(circleSymbol), TARNWICK_NAMED(wallpaperWarm), TARNWICK_NAMED(wallpaperCool),
        TARNWICK_NAMED(inverseInk), TARNWICK_NAMED(hairline), TARNWICK_NAMED(tileStroke),
        TARNWICK_NAMED(tileEdge), TARNWICK_NAMED(tileSheen), TARNWICK_NAMED(welcomeTileSheen),
        TARNWICK_NAMED(selectionFill), TARNWICK_NAMED(circleFill), TARNWICK_NAMED(edgeShade),
        TARNWICK_NAMED(buttonStroke), TARNWICK_NAMED(chipFill), TARNWICK_NAMED(popUpFill),
        TARNWICK_NAMED(noteFill), TARNWICK_NAMED(ringTrack), TARNWICK_NAMED(pillFill),
        TARNWICK_NAMED(edgeLight), TARNWICK_NAMED(buttonFill), TARNWICK_NAMED(raisedFill),
        TARNWICK_NAMED(dotFaint), TARNWICK_NAMED(dotStrong), TARNWICK_NAMED(faintFill),
        TARNWICK_NAMED(welcomeButtonFill), TARNWICK_NAMED(hoverFill), TARNWICK_NAMED(rowFill),
        TARNWICK_NAMED(strikeInk), TARNWICK_NAMED(barTrack), TARNWICK_NAMED(progressTrack),
        TARNWICK_NAMED(glyphStroke),
    };
    // The span only points into the array; being static, the array outlives every caller.
    return made;
}

#undef TARNWICK_NAMED

// The target is recorded only as text. The pointer comes from calling the alias's own accessor, so
// the two can be compared through the table of colours.
#define TARNWICK_ALIAS(name, target) BarColorAlias { #name, #target, &BarPalette::name() }

// Each row reads alias, target, colour: primaryText is listed with the target ink. Targets are
// names found in colors(), never other aliases, so one lookup resolves a row. Several aliases may
// share a target, as secondaryText and quietInk share mutedInk.
std::span<const BarColorAlias> BarPalette::aliases()
{
    static const std::array made {
        TARNWICK_ALIAS(primaryText, ink), TARNWICK_ALIAS(secondaryText, mutedInk),
        TARNWICK_ALIAS(tertiaryInk, mutedInk), TARNWICK_ALIAS(faintInk, mutedInk),
        TARNWICK_ALIAS(quietInk, mutedInk), TARNWICK_ALIAS(bodyText, secondaryInk),
        TARNWICK_ALIAS(softInk, secondaryInk), TARNWICK_ALIAS(link, accentInk),
        TARNWICK_ALIAS(panelOrange, attention), TARNWICK_ALIAS(green, doneGreen),
        TARNWICK_ALIAS(warning, lowInk), TARNWICK_ALIAS(gaugeOutline, glyphStroke),
        TARNWICK_ALIAS(gaugeTrack, barTrack), TARNWICK_ALIAS(tickOutline, ringTrack),
        TARNWICK_ALIAS(faintRing, ringTrack), TARNWICK_ALIAS(controlFill, noteFill),
        TARNWICK_ALIAS(card, groupFill), TARNWICK_ALIAS(page, windowBackground),
        TARNWICK_ALIAS(tileOn, tileFill), TARNWICK_ALIAS(tileOff, tileSheen),
        TARNWICK_ALIAS(tileEdgeOn, tileStroke), TARNWICK_ALIAS(tileEdgeOff, tileEdge),
        TARNWICK_ALIAS(chipWell, chipFill), TARNWICK_ALIAS(well, pillFill),
        TARNWICK_ALIAS(raised, raisedFill), TARNWICK_ALIAS(litWash, accentGlow),
        TARNWICK_ALIAS(chosenWash, accentWash), TARNWICK_ALIAS(chosenEdge, accentRing),
        TARNWICK_ALIAS(tabTrack, popUpFill), TARNWICK_ALIAS(gridBackground, welcomeBackground),
        TARNWICK_ALIAS(paper, welcomeBackground), TARNWICK_ALIAS(pickedTile, welcomeTileFill),
        TARNWICK_ALIAS(unpickedTile, welcomeTileSheen), TARNWICK_ALIAS(tile, welcomeTileFill),
        TARNWICK_ALIAS(line, hairline), TARNWICK_ALIAS(welcomeTileEdge, tileStroke),
        TARNWICK_ALIAS(welcomeChipFill, faintFill), TARNWICK_ALIAS(plainButton, welcomeButtonFill),
        TARNWICK_ALIAS(dotAhead, dotFaint), TARNWICK_ALIAS(dotDone, dotStrong),
    };
    return made;
}

#undef TARNWICK_ALIAS

// The sizes here and below are logical pixels, not Qt's points, and font() converts them. Keeping
// the plain number in the static means that building it early does not fix the screen's density:
// 15 becomes 11.25 points at 96 dots per inch.
const BarFont &BarPalette::titleFont()
{
    static const BarFont made { 15, QFont::Bold };
    return made;
}

const BarFont &BarPalette::headingFont()
{
    static const BarFont made { 13, QFont::DemiBold };
    return made;
}

// Same size as the heading, so only the weight tells the two apart.
const BarFont &BarPalette::bodyFont()
{
    static const BarFont made { 13, QFont::Normal };
    return made;
}

// The fraction survives because font() sets a floating-point size: 11.5 becomes 8.625 points at 96
// dots per inch.
const BarFont &BarPalette::captionFont()
{
    static const BarFont made { 11.5, QFont::Normal };
    return made;
}

} // namespace tarnwick
