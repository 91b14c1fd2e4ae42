/*
 * Supplies the parts that module items are built from: pieces for each style, graph samples and
 * their scale, and percent figures with the text that reserves their width. A module typically
 * fills a CommonShape and gets its pieces from commonPieces, which turns to leadPiece for a label.
 * The functions keep no state and work from their arguments and the module catalogue.
 */
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Items/BarFormat.h>

#include <algorithm>

namespace tarnwick::BarItemComposer {

namespace {

constexpr double graphHeadroom = 1.1;
constexpr double percentReserveSample = 0.88;

} // namespace

Piece leadPiece(BarModuleID id, BarItemStyle style, const std::string &symbol)
{
    if (style == BarItemStyle::labelled) {
        const auto label = shortLabel(id);
        return BarItemContent::Label { label ? std::string(*label) : info(id).title };
    }
    return BarItemContent::Symbol { symbol };
}

std::vector<std::optional<double>> recentSamples(const BarRing &ring)
{
    auto samples = ring.samples();
    // Gaps count towards the limit: of 45 entries the first 15 go, whether or not they hold a
    // value.
    if (samples.size() > static_cast<std::size_t>(graphSampleCount))
        samples.erase(samples.begin(), samples.end() - graphSampleCount);
    return samples;
}

// The rings share one scale so that their graphs can be compared. With a floor of 10 and a highest
// sample of 50 the top is 55; with a floor of 50 and a highest of 40 it stays 50, since 44 is
// lower.
double graphScale(const std::vector<const BarRing *> &rings, double floor)
{
    std::optional<double> highest;
    for (const BarRing *ring : rings) {
        for (const auto &sample : recentSamples(*ring)) {
            if (sample)
                highest = std::max(highest.value_or(*sample), *sample);
        }
    }
    // Without a single sample the floor decides alone, raised to 0 if negative.
    if (!highest)
        return std::max(floor, 0.0);
    return std::max(floor, graphHeadroom * *highest);
}

std::vector<Piece> withoutSymbols(std::vector<Piece> pieces)
{
    std::erase_if(pieces,
        [](const Piece &piece) { return std::holds_alternative<BarItemContent::Symbol>(piece); });
    return pieces;
}

// The texts are compared as written, so figureText must come from the same locale. The placeholder
// differs from the full text too, and so reserves two digits.
std::string percentReserve(const std::string &figureText, const std::string &locale)
{
    const std::string full = BarFormat::percent(1.0, locale);
    return figureText == full ? full : BarFormat::percent(percentReserveSample, locale);
}

Figure percentFigure(std::optional<double> fraction, const std::string &locale)
{
    std::string text = BarFormat::percent(fraction, locale);
    // Must be made before the text is moved from in the return.
    std::string reserve = percentReserve(text, locale);
    return { std::move(text), std::move(reserve) };
}

std::vector<Piece> commonPieces(const CommonShape &shape, BarItemStyle style)
{
    const BarItemContent::Symbol symbol { shape.symbol };
    const BarItemContent::Text text { shape.figure.text, shape.figure.reserve };
    switch (style) {
    case BarItemStyle::glyph:
        return { symbol };
    case BarItemStyle::value:
        return { symbol, text };
    case BarItemStyle::graph:
        return { symbol, shape.graph };
    case BarItemStyle::valueAndGraph:
        // The graph takes the symbol's place here, and the caption tells what is measured.
        return { shape.graph,
            BarItemContent::Stacked { shape.caption, shape.figure.text, shape.figure.reserve } };
    case BarItemStyle::labelled:
        if (shape.label)
            return { BarItemContent::Label { *shape.label }, text };
        return { leadPiece(shape.id, style, shape.symbol), text };
    }
    // Reached only by a value outside the enumeration.
    return { symbol };
}

std::string spokenFigure(const std::string &name, const std::string &figureText)
{
    if (!BarFormat::showsFigure(figureText))
        return name;
    return name + " " + figureText;
}

BarItemContent symbolFallback(BarModuleID id)
{
    const auto &record = info(id);
    return { { BarItemContent::Symbol { record.symbol } }, record.title };
}

} // namespace tarnwick::BarItemComposer
