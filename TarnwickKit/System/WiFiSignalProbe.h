#pragma once

#include <TarnwickPlatform/Network/WiFiInterface.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class WiFiBand { ghz2, ghz5, ghz6 };

// "2.4 GHz", "5 GHz", "6 GHz": the band's value and its display text.
std::string_view toString(WiFiBand band);
std::optional<WiFiBand> wiFiBand(std::string_view text);

// How the Wi-Fi interface stands at one moment. Readings made by the probe carry values only when
// connected, and then always the signal.
struct WiFiSignalReading
{
    enum class State {
        connected, // on and joined to a network
        notConnected, // on but not joined
        off, // present with its power off
        none, // no Wi-Fi interface
    };

    State state = State::none;
    std::optional<int> rssi; // dBm
    std::optional<int> noise; // dBm
    std::optional<double> transmitRate; // Mbit/s
    std::optional<WiFiBand> band;
    std::optional<int> channelWidth; // MHz: 20, 40, 80 or 160
    std::optional<std::string> standard;

    friend bool operator==(const WiFiSignalReading &, const WiFiSignalReading &) = default;
};

std::string_view toString(WiFiSignalReading::State state);
std::optional<WiFiSignalReading::State> wiFiSignalState(std::string_view text);

// Reads the Wi-Fi interface afresh on every call; only the way to NetworkManager is kept.
namespace WiFiSignalProbe {

WiFiSignalReading read();
WiFiSignalReading read(WiFiInterface &interface);

// The band of a channel band code: 1, 2 and 3 for 2.4, 5 and 6 GHz; anything else is none.
std::optional<WiFiBand> band(int channelBand);
// MHz of a channel width code: 1 to 4 for 20, 40, 80 and 160 MHz; anything else is none.
std::optional<int> width(int channelWidth);
// The standard's name of a PHY mode code (1 to 7); "Wi-Fi 6E" for mode 6 on the 6 GHz band.
std::optional<std::string> standard(int phyMode, std::optional<WiFiBand> band);

} // namespace WiFiSignalProbe

// Texts of the Wi-Fi figures, in a given locale (an ICU identifier; empty: the user's).
namespace WiFiSignalText {

// Signals from these strengths on (dBm) are excellent, good and fair; below the last, weak.
inline constexpr int excellentFrom = -55;
inline constexpr int goodFrom = -65;
inline constexpr int fairFrom = -75;

std::string dBm(int value, std::string_view locale);
std::string quality(int rssi);
int bars(int rssi);
bool isWeak(int rssi);
// The signal-to-noise margin, never below 0: "30 dB".
std::string snr(int rssi, int noise, std::string_view locale);
// "866 Mbps", "1.2 Gbps".
std::string rate(double megabitsPerSecond, std::string_view locale);

} // namespace WiFiSignalText

} // namespace tarnwick
