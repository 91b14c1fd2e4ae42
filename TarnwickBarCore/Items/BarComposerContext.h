#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Items/BarItemContent.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarOptions.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickBarCore/System/BarSnapshot.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::BarItemComposer {

// Everything an item's content is made from.
struct Context
{
    BarSnapshot snapshot;
    BarOptions options;
    BarTemperatureUnit temperatureUnit = BarTemperatureUnit::automatic;
    BarFamilyState family;
    BarEverydayState everyday;
    Date now;
    // An ICU locale identifier; empty for the user's current locale.
    std::string locale;
    BarDevState dev;
};

// How many of the most recent samples an item graph shows.
inline constexpr int graphSampleCount = 30;

using Piece = BarItemContent::Piece;

// A label piece of the short label (else the title) for the labelled style, else the symbol.
Piece leadPiece(BarModuleID id, BarItemStyle style, const std::string &symbol);
// The ring's samples, oldest first with gaps kept, cut to the last 30.
std::vector<std::optional<double>> recentSamples(const BarRing &ring);
// The top of a graph without a natural one: the floor, or 1.1 × the highest recent sample when
// that is larger.
double graphScale(const std::vector<const BarRing *> &rings, double floor);
std::vector<Piece> withoutSymbols(std::vector<Piece> pieces);

// The figure of an item and the text that reserves its width.
struct Figure
{
    std::string text;
    std::string reserve;
};

// A fraction as a percent figure: two digits are reserved until it reads 100.
Figure percentFigure(std::optional<double> fraction, const std::string &locale);
// The reserve of a percent text: the text of 100 % when it reads that, else of 88 %.
std::string percentReserve(const std::string &figureText, const std::string &locale);

// The pieces of a one-figure item in each style.
struct CommonShape
{
    BarModuleID id;
    std::string symbol;
    Figure figure;
    BarItemContent::Graph graph;
    std::string caption;
    // The labelled style's label when it is not the module's lead piece.
    std::optional<std::string> label = std::nullopt;
};
std::vector<Piece> commonPieces(const CommonShape &shape, BarItemStyle style);

// "Title figure", or the title alone when the figure is the placeholder.
std::string spokenFigure(const std::string &name, const std::string &figureText);

// What an item shows without its data: the catalogue symbol and title.
BarItemContent symbolFallback(BarModuleID id);

} // namespace tarnwick::BarItemComposer
