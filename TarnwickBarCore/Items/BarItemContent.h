#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick {

// What one status item shows: pieces drawn left to right, and the sentence accessibility tools
// read for it. Composers make every text; the painter only measures and draws.
struct BarItemContent
{
    // A system symbol image by name.
    struct Symbol
    {
        std::string name;
    };
    // One line drawn right-aligned in the width of `widest`, so the item keeps a steady width.
    struct Text
    {
        std::string value;
        std::string widest;
    };
    // Two small lines; as wide as the widest of the three texts.
    struct Stacked
    {
        std::string top;
        std::string bottom;
        std::string widest;
    };
    // An area graph, oldest sample first; an absent sample leaves a gap.
    struct Graph
    {
        std::vector<std::optional<double>> samples;
        double maximum = 0;
    };
    // Two graphs on one scale: `top` grows up from the middle, `bottom` down.
    struct Mirrored
    {
        std::vector<std::optional<double>> top;
        std::vector<std::optional<double>> bottom;
        double maximum = 0;
    };
    // One thin bar per fraction.
    struct Bars
    {
        std::vector<double> fractions;
    };
    // A ring filled clockwise to the fraction; absent draws the empty ring.
    struct Ring
    {
        std::optional<double> fraction;
    };
    // A variable symbol drawn at a fill level.
    struct Level
    {
        std::string name;
        double fraction = 0;
    };
    // A short name drawn as a small column of letters before the figure.
    struct Label
    {
        std::string text;
    };
    // A colour "#RRGGBB" drawn as a small filled square.
    struct Swatch
    {
        std::string colour;
    };

    // The alternatives keep the order of their tags, 0 to 9.
    using Piece = std::variant<Symbol, Text, Stacked, Graph, Mirrored, Bars, Ring, Level, Label,
        Swatch>;

    std::vector<Piece> pieces;
    std::string accessibilityLabel;
    // Some figure shown is held from an earlier read because the current one is stuck.
    bool stale = false;

    bool hasSwatch() const;

    // Texts compare as canonically equivalent Unicode; numbers by floating-point equality.
    friend bool operator==(const BarItemContent &, const BarItemContent &);
};

bool operator==(const BarItemContent::Symbol &, const BarItemContent::Symbol &);
bool operator==(const BarItemContent::Text &, const BarItemContent::Text &);
bool operator==(const BarItemContent::Stacked &, const BarItemContent::Stacked &);
bool operator==(const BarItemContent::Graph &, const BarItemContent::Graph &);
bool operator==(const BarItemContent::Mirrored &, const BarItemContent::Mirrored &);
bool operator==(const BarItemContent::Bars &, const BarItemContent::Bars &);
bool operator==(const BarItemContent::Ring &, const BarItemContent::Ring &);
bool operator==(const BarItemContent::Level &, const BarItemContent::Level &);
bool operator==(const BarItemContent::Label &, const BarItemContent::Label &);
bool operator==(const BarItemContent::Swatch &, const BarItemContent::Swatch &);

// Canonical Unicode equality: the stored bytes first, then the normalised forms.
bool sameText(const std::string &a, const std::string &b);

} // namespace tarnwick
