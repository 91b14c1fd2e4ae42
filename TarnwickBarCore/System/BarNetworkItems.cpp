/*
 * Turns the ping, VPN and uptime slots of a snapshot into what the bar shows: a list of pieces to
 * draw and a spoken label. Each content function copes with an empty slot, ping by drawing a
 * placeholder and the other two by the composer's symbol fallback. The text helpers work on plain
 * values and keep no state, so the drawn text and the label come from the same reading.
 */
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickBarCore/System/BarNetworkItems.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarnwick {

namespace BarPingModule {

namespace {

constexpr double wideFigureFrom = 99.5; // rounds to 100 ms: three digits
constexpr std::string_view narrowReserve = "88 ms";
constexpr std::string_view wideReserve = "888 ms";
constexpr std::string_view caption = "PING";

} // namespace

// Missing, infinite and NaN times all give the placeholder. The check for less than 1 comes before
// rounding, so 0.6 reads "<1 ms" and not "1 ms".
std::string valueText(std::optional<double> milliseconds, const std::string &locale)
{
    if (!milliseconds || !std::isfinite(*milliseconds))
        return std::string(BarFormat::placeholder);
    if (*milliseconds < 1)
        return "<1 ms";
    return BarFormat::integer(*milliseconds, locale) + " ms";
}

std::string accessibilityText(const BarPingReading &reading)
{
    switch (reading.outcome) {
    case BarPingOutcome::answered:
        // The spoken text passes an empty locale, unlike the drawn figure, which uses the one from
        // the context.
        return "Ping " + reading.host + ", " + valueText(reading.milliseconds, "");
    case BarPingOutcome::noAnswer:
        return "Ping: " + reading.host + " didn't answer";
    case BarPingOutcome::unknownHost:
        return "Ping: " + reading.host + " can't be found";
    case BarPingOutcome::failed:
        break;
    }
    return "Ping: couldn't ask " + reading.host;
}

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context)
{
    const auto &module = info(id);
    const auto &reading = context.snapshot.ping;
    const auto &ring = context.snapshot.history.ping;
    BarItemComposer::Figure figure { std::string(BarFormat::placeholder), std::string(narrowReserve) };
    std::string label = module.title;
    if (reading) {
        figure.text = valueText(reading->milliseconds, context.locale);
        // A time of 99.4 keeps the two-digit reserve and 99.5 takes the three-digit one, in step
        // with the rounded text. A reading without a time counts as 0 and stays narrow.
        if (reading->milliseconds.value_or(0) >= wideFigureFrom)
            figure.reserve = wideReserve;
        label = accessibilityText(*reading);
    }
    // The graph comes from the history, not from the current reading, so it is still drawn when
    // the latest ping brought no time.
    const BarItemContent::Graph graph { BarItemComposer::recentSamples(ring),
        BarItemComposer::graphScale({ &ring }, scaleFloor) };
    return { BarItemComposer::commonPieces({ id, module.symbol, figure, graph, std::string(caption) },
                 style),
        std::move(label) };
}

} // namespace BarPingModule

namespace BarVPNModule {

BarItemContent content(BarModuleID id, const BarItemComposer::Context &context)
{
    const auto &vpn = context.snapshot.vpn;
    // No reading and no tunnel are different states: the first falls back to the plain symbol, the
    // second says that the VPN is not connected.
    if (!vpn)
        return BarItemComposer::symbolFallback(id);
    if (vpn->tunnels.empty())
        return { { BarItemContent::Symbol { "lock.shield" } }, "VPN not connected" };
    return { { BarItemContent::Symbol { "lock.shield.fill" } }, "VPN connected" };
}

} // namespace BarVPNModule

namespace BarUptimeModule {

namespace {

constexpr std::int64_t minutesPerDay = 1440;
constexpr std::int64_t minutesPerHour = 60;

struct Parts
{
    std::int64_t totalMinutes;
    std::int64_t days;
    std::int64_t hours;
    std::int64_t minutes;
};

// For 93900 seconds the total is 1565 minutes: 1 day leaves 125 minutes, which hold 2 hours, and
// 1565 % 60 gives 5 minutes. The minutes can come straight from the total because a day is a whole
// number of hours.
Parts partsOf(double seconds)
{
    // Whole minutes, truncated; a negative or unusable uptime counts as none.
    const double clamped = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const auto total = static_cast<std::int64_t>(clamped / 60);
    return { total, total / minutesPerDay, (total % minutesPerDay) / minutesPerHour,
        total % minutesPerHour };
}

std::string counted(std::int64_t count, std::string_view unit)
{
    // Only a count of exactly 1 is singular, so zero reads "0 minutes".
    return std::to_string(count) + " " + std::string(unit) + (count == 1 ? "" : "s");
}

} // namespace

// Shows the two largest units: 59 minutes is "59m", 60 is "1h 0m" and 1440 is "1d 0h". From a day
// up the minutes are dropped.
std::string shortText(double seconds)
{
    const auto parts = partsOf(seconds);
    if (parts.totalMinutes < minutesPerHour)
        return std::to_string(parts.minutes) + "m";
    if (parts.totalMinutes < minutesPerDay)
        return std::to_string(parts.hours) + "h " + std::to_string(parts.minutes) + "m";
    return std::to_string(parts.days) + "d " + std::to_string(parts.hours) + "h";
}

// The limits match those of shortText, so the label and the drawn text name the same units.
std::string longText(double seconds)
{
    const auto parts = partsOf(seconds);
    if (parts.totalMinutes < minutesPerHour)
        return counted(parts.minutes, "minute");
    if (parts.totalMinutes < minutesPerDay)
        return counted(parts.hours, "hour") + ", " + counted(parts.minutes, "minute");
    return counted(parts.days, "day") + ", " + counted(parts.hours, "hour");
}

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context)
{
    const auto &uptime = context.snapshot.uptime;
    if (!uptime)
        return BarItemComposer::symbolFallback(id);
    const auto &module = info(id);
    std::string label = "Up " + longText(*uptime);
    // The glyph style draws no time at all, so the label is the only place that carries it.
    if (style == BarItemStyle::glyph)
        return { { BarItemContent::Symbol { module.symbol } }, std::move(label) };
    const auto text = shortText(*uptime);
    return { { BarItemComposer::leadPiece(id, style, module.symbol),
                 BarItemContent::Text { text, BarFormat::widthTemplate(text) } },
        std::move(label) };
}

} // namespace BarUptimeModule

} // namespace tarnwick
