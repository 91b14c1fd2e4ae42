/*
 * Builds the bar item for the Wi-Fi signal from the snapshot's reading. A missing reading gives
 * the module's plain symbol, a reading without a connection or strength a crossed-out one with the
 * reason as label, and a connected one a level symbol with the figure added where the style shows
 * it. The label names quality and strength in every style.
 */
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickBarCore/System/BarWiFiModule.h>
#include <TarnwickKit/System/WiFiSignalProbe.h>

#include <cctype>

namespace tarnwick::BarWiFiModule {

namespace {

using State = WiFiSignalReading::State;

constexpr std::string_view minusSign = "\u2212";

// The reading as a printed figure: the locale's digits with a true minus sign.
std::string signalText(int rssi, const std::string &locale)
{
    std::string text;
    // Going byte by byte is sound in UTF-8, where the byte of '-' does not occur inside a longer
    // character.
    for (const char c : WiFiSignalText::dBm(rssi, locale)) {
        if (c == '-')
            text += minusSign;
        else
            text += c;
    }
    return text;
}

std::string lowercased(const std::string &text)
{
    std::string lower = text;
    for (auto &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool showsFigure(BarItemStyle style)
{
    return style == BarItemStyle::value || style == BarItemStyle::valueAndGraph
        || style == BarItemStyle::labelled;
}

std::string offLabel(State state)
{
    switch (state) {
    case State::off:
        return "Wi-Fi off";
    case State::none:
        return "No Wi-Fi";
    case State::connected:
    // A connected state comes here too, when the reading has no strength to show.
    case State::notConnected:
        break;
    }
    return "Wi-Fi not connected";
}

} // namespace

// Strengths in dBm are negative and nearer 0 is stronger, so the tests run from the highest bound
// down and the first that holds decides. The order needs the three bounds to descend from
// excellent to fair.
Quality quality(int rssi)
{
    const auto name = WiFiSignalText::quality(rssi);
    if (rssi >= WiFiSignalText::excellentFrom)
        return { name, 1.0 };
    if (rssi >= WiFiSignalText::goodFrom)
        return { name, 0.7 };
    if (rssi >= WiFiSignalText::fairFrom)
        return { name, 0.45 };
    return { name, 0.2 };
}

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context)
{
    const auto &reading = context.snapshot.wifi;
    if (!reading)
        return { { BarItemContent::Symbol { info(id).symbol } }, "Wi-Fi" };
    if (reading->state != State::connected || !reading->rssi)
        return { { BarItemContent::Symbol { "wifi.slash" } }, offLabel(reading->state) };
    const auto signal = quality(*reading->rssi);
    const auto text = signalText(*reading->rssi, context.locale);
    std::vector<BarItemContent::Piece> pieces { BarItemContent::Level { "wifi", signal.fill } };
    // The text also goes in as the template for the piece's width.
    if (showsFigure(style))
        pieces.push_back(BarItemContent::Text { text, BarFormat::widthTemplate(text) });
    return { std::move(pieces), "Wi-Fi: " + lowercased(signal.name) + " signal, " + text };
}

} // namespace tarnwick::BarWiFiModule
