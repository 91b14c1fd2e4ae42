/*
 * Turns a usage snapshot and a time into the texts and pieces the bar shows, keeping no state.
 * rows gives an installed tool a limit row or a token row, and both kinds fall back to a
 * placeholder row when there are no figures. content takes the most used limit instead, makes one
 * share of it for ring and figure, and reuses the figure's text in the spoken label so that the
 * two agree.
 */
#include <TarnwickBarCore/Feeds/BarAIUsagePresenter.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/AIUsage/AIUsageToolSummary.h>
#include <TarnwickKit/AIUsage/AIUsageWords.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>

namespace tarnwick::BarAIUsageModule {

namespace {

constexpr const char *noFigures = "No figures yet";

Row missingRow(AIUsageTool tool, std::string caption)
{
    return { tool, std::string(BarFormat::placeholder), std::nullopt, std::nullopt,
        std::move(caption) };
}

// The text with its first code point in lower case.
std::string firstLowercased(const std::string &text)
{
    if (text.empty())
        return text;
    std::size_t length = 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the loop runs to the end of the first
    // code point. For "É", the bytes C3 89, the length becomes 2; cutting after one byte would
    // hand invalid text to the lowercasing.
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        ++length;
    return UnicodeText::lowercased(std::string_view(text).substr(0, length)) + text.substr(length);
}

std::string limitCaption(const AIUsageToolSummary::Row &row, Date now)
{
    // A known reset time wins over the row's own caption. Without one, a row of the other window
    // shows its caption unchanged, while the rest join both: title "Week" and caption "Not
    // started" give "Week, not started".
    if (row.resetsAt)
        return row.title + ", resets " + AIUsageWords::asOf(row.resetsAt, now);
    if (row.window == AIUsageToolSummary::Row::Window::other)
        return row.caption;
    return row.title + ", " + firstLowercased(row.caption);
}

Row limitRow(AIUsageTool tool, const AIUsageSnapshot &snapshot, Date now)
{
    const AIUsageToolSummary summary(tool, snapshot, now);
    auto chosen = summary.fullestRow();
    // Rows can exist without a fullest one; the first then stands for the tool, so the text for
    // missing figures is left to a summary with no rows.
    if (!chosen && !summary.rows.empty())
        chosen = summary.rows.front();
    if (!chosen)
        return missingRow(tool, noFigures);
    return { tool, chosen->value, chosen->fraction, chosen->level, limitCaption(*chosen, now) };
}

Row tokenRow(AIUsageTool tool, const AIUsageSnapshot &snapshot, Date now)
{
    const auto report = snapshot.reports.find(tool);
    // A tool still being counted says so, which tells a figure on its way from one that is absent.
    if (report == snapshot.reports.end() || !report->second.tokens)
        return missingRow(
            tool, snapshot.counting.contains(tool) ? "Counting its sessions\u2026" : noFigures);
    const AIUsageTokenUse use = report->second.tokens->current(now);
    std::string caption = "This week \u00B7 ";
    // The five hours are named only with at least one token in them and a known start; a window of
    // 0 reads "tokens only, no limit" even when the week has tokens.
    if (use.window >= 1 && use.windowStart)
        caption += "5 hours, " + AIUsageWords::tokens(use.window);
    else
        caption += "tokens only, no limit";
    return { tool, AIUsageWords::tokens(use.week) + " tokens", std::nullopt, std::nullopt,
        std::move(caption) };
}

// The share used, 0 to 1; a figure that is not above 0 (not a number included) counts as 0.
double clampedFraction(double usedPercent)
{
    const double fraction = usedPercent / 100;
    // Comparisons with NaN are false, so the negated test catches it where "fraction <= 0" would
    // let it through. 42 gives 0.42, 130 gives 1 and -5 gives 0.
    if (!(fraction > 0))
        return 0;
    return std::min(fraction, 1.0);
}

std::vector<BarItemContent::Piece> pieces(BarModuleID id, BarItemStyle style,
    std::optional<double> fraction, const BarItemComposer::Figure &figure)
{
    const std::string &symbol = info(id).symbol;
    const BarItemContent::Text text { figure.text, figure.reserve };
    const BarItemContent::Ring ring { fraction };
    switch (style) {
    case BarItemStyle::glyph:
        return { BarItemContent::Symbol { symbol } };
    case BarItemStyle::value:
        return { BarItemContent::Symbol { symbol }, text };
    case BarItemStyle::graph:
        return { ring };
    case BarItemStyle::valueAndGraph:
        return { ring, text };
    case BarItemStyle::labelled:
        return { BarItemComposer::leadPiece(id, style, symbol), text };
    }
    // Reached only by a value outside the listed styles; with no default label, the compiler can
    // warn when a new style has no case.
    return { BarItemContent::Symbol { symbol } };
}

} // namespace

std::vector<Row> rows(const AIUsageSnapshot &snapshot, Date now)
{
    const auto inUse = snapshot.tokenToolsInUse(now);
    std::vector<Row> result;
    for (const AIUsageTool tool : snapshot.installed) {
        // Limit tools are not checked against the tools in use, so they keep their row even
        // without figures.
        if (AIUsageTools::hasLimits(tool))
            result.push_back(limitRow(tool, snapshot, now));
        else if (std::ranges::find(inUse, tool) != inUse.end())
            result.push_back(tokenRow(tool, snapshot, now));
    }
    return result;
}

std::string accessibilityText(const Headline &headline, const std::string &valueText)
{
    return "AI Usage: " + std::string(AIUsageTools::title(headline.first)) + ", " + valueText
        + " of " + UnicodeText::lowercased(headline.second.title()) + " used";
}

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context)
{
    const auto headline = context.dev.aiUsage.mostUsedLimit(context.now);
    // Without a headline the fraction stays empty rather than 0, and the label falls back to the
    // module's title.
    const auto fraction
        = headline ? std::optional(clampedFraction(headline->second.used)) : std::nullopt;
    const auto figure = BarItemComposer::percentFigure(fraction, context.locale);
    std::string label = headline ? accessibilityText(*headline, figure.text) : info(id).title;
    return { pieces(id, style, fraction, figure), std::move(label) };
}

} // namespace tarnwick::BarAIUsageModule
