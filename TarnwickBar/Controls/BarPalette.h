#pragma once

#include <TarnwickBar/App/DesktopAppearance.h>

#include <QColor>
#include <QFont>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick {

// One palette colour: a light and a dark value and, for some, their increased-contrast values.
// Without its own contrast value, increased contrast takes the plain light or dark one.
struct BarColor
{
    QColor light;
    QColor dark;
    std::optional<QColor> contrastLight;
    std::optional<QColor> contrastDark;

    QColor color(const BarAppearanceState &appearance) const;
    QColor resolve(const BarAppearanceState &appearance) const { return color(appearance); }
    // Resolved for the desktop's appearance now (`DesktopAppearance::shared()`).
    QColor current() const;

    friend bool operator==(const BarColor &, const BarColor &) = default;
};

// A palette font: the system font, explicitly the DejaVu family so drawings do not depend on the
// desktop, at a size in points (one point is one logical pixel).
struct BarFont
{
    double points = 13;
    QFont::Weight weight = QFont::Normal;

    QFont font() const;

    friend bool operator==(const BarFont &, const BarFont &) = default;
};

struct BarNamedColor
{
    std::string_view name;
    const BarColor *color;
};

// Another name a view uses for a palette colour with the very same values.
struct BarColorAlias
{
    std::string_view name;
    std::string_view target;
    const BarColor *color;
};

// The application's named colours and fonts. Each is made once, on first use (thread-safe), and
// resolved by the appearance each time it is drawn.
class BarPalette
{
public:
    static constexpr const char *fontFamily = "DejaVu Sans";

    // From 24-bit sRGB values 0xRRGGBB, alpha 1.
    static BarColor dynamicColor(std::uint32_t light, std::uint32_t dark,
        std::optional<std::uint32_t> highContrastLight = std::nullopt,
        std::optional<std::uint32_t> highContrastDark = std::nullopt);

    // Made through dynamicColor.
    static const BarColor &secondaryInk();
    static const BarColor &mutedInk();
    static const BarColor &accent();
    static const BarColor &accentInk();
    static const BarColor &pebbleGrey();

    // sRGB.
    static const BarColor &ink();
    static const BarColor &chipInk();
    static const BarColor &accentWash();
    static const BarColor &accentRing();
    static const BarColor &accentGlow();
    static const BarColor &orange();
    static const BarColor &red();
    static const BarColor &attention();
    static const BarColor &lowInk();
    static const BarColor &doneGreen();
    static const BarColor &windowBackground();
    static const BarColor &pageBackground();
    static const BarColor &welcomeBackground();
    static const BarColor &groupFill();
    static const BarColor &tileFill();
    static const BarColor &welcomeTileFill();
    static const BarColor &cardFill();
    static const BarColor &stoneGrey();
    static const BarColor &circleSymbol();
    static const BarColor &wallpaperWarm();
    static const BarColor &wallpaperCool();
    // The base gradient of the soft wallpaper, in order.
    static const std::array<BarColor, 2> &wallpaperWash();
    // Text on an `ink` fill: white in light, #1D1D1F in dark.
    static const BarColor &inverseInk();

    // Black or white at an alpha.
    static const BarColor &hairline();
    static const BarColor &tileStroke();
    static const BarColor &tileEdge();
    static const BarColor &tileSheen();
    static const BarColor &welcomeTileSheen();
    static const BarColor &selectionFill();
    static const BarColor &circleFill();
    static const BarColor &edgeShade();
    static const BarColor &buttonStroke();
    static const BarColor &chipFill();
    static const BarColor &popUpFill();
    static const BarColor &noteFill();
    static const BarColor &ringTrack();
    static const BarColor &pillFill();
    static const BarColor &edgeLight();
    static const BarColor &buttonFill();
    static const BarColor &raisedFill();
    static const BarColor &dotFaint();
    static const BarColor &dotStrong();
    static const BarColor &faintFill();
    static const BarColor &welcomeButtonFill();
    static const BarColor &hoverFill();
    static const BarColor &rowFill();
    static const BarColor &strikeInk();
    static const BarColor &barTrack();
    static const BarColor &progressTrack();
    static const BarColor &glyphStroke();

    // Aliases: the names some views use for the colours above (same values, one definition).
    static const BarColor &primaryText() { return ink(); }
    static const BarColor &secondaryText() { return mutedInk(); }
    static const BarColor &tertiaryInk() { return mutedInk(); }
    static const BarColor &faintInk() { return mutedInk(); }
    static const BarColor &quietInk() { return mutedInk(); }
    static const BarColor &bodyText() { return secondaryInk(); }
    static const BarColor &softInk() { return secondaryInk(); }
    static const BarColor &link() { return accentInk(); }
    // The panels' orange (#F76B15): not `orange`, which is #FF9500 / #FF9F0A.
    static const BarColor &panelOrange() { return attention(); }
    static const BarColor &green() { return doneGreen(); }
    static const BarColor &warning() { return lowInk(); }
    static const BarColor &gaugeOutline() { return glyphStroke(); }
    static const BarColor &gaugeTrack() { return barTrack(); }
    static const BarColor &tickOutline() { return ringTrack(); }
    static const BarColor &faintRing() { return ringTrack(); }
    static const BarColor &controlFill() { return noteFill(); }
    static const BarColor &card() { return groupFill(); }
    static const BarColor &page() { return windowBackground(); }
    static const BarColor &tileOn() { return tileFill(); }
    static const BarColor &tileOff() { return tileSheen(); }
    static const BarColor &tileEdgeOn() { return tileStroke(); }
    static const BarColor &tileEdgeOff() { return tileEdge(); }
    static const BarColor &chipWell() { return chipFill(); }
    static const BarColor &well() { return pillFill(); }
    static const BarColor &raised() { return raisedFill(); }
    static const BarColor &litWash() { return accentGlow(); }
    static const BarColor &chosenWash() { return accentWash(); }
    static const BarColor &chosenEdge() { return accentRing(); }
    static const BarColor &tabTrack() { return popUpFill(); }
    static const BarColor &gridBackground() { return welcomeBackground(); }
    static const BarColor &paper() { return welcomeBackground(); }
    static const BarColor &pickedTile() { return welcomeTileFill(); }
    static const BarColor &unpickedTile() { return welcomeTileSheen(); }
    static const BarColor &tile() { return welcomeTileFill(); }
    static const BarColor &line() { return hairline(); }
    // The welcome tile's border (black 8 % / white 9 %): not `tileEdge`, which is fainter.
    static const BarColor &welcomeTileEdge() { return tileStroke(); }
    // The welcome group chips' plain fill (black 5 % / white 8 %): not `chipFill`.
    static const BarColor &welcomeChipFill() { return faintFill(); }
    static const BarColor &plainButton() { return welcomeButtonFill(); }
    static const BarColor &dotAhead() { return dotFaint(); }
    static const BarColor &dotDone() { return dotStrong(); }

    // Every named colour above (aliases apart), and every alias with its target.
    static std::span<const BarNamedColor> colors();
    static std::span<const BarColorAlias> aliases();

    static const BarFont &titleFont();
    static const BarFont &headingFont();
    static const BarFont &bodyFont();
    static const BarFont &captionFont();
};

} // namespace tarnwick
