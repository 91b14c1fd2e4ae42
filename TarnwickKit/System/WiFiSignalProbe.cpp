/*
 * Turns the raw figures of a Wi-Fi interface into a reading and formats its values as text. The
 * parameterless read prepares one shared interface, takes a lock and hands over to the overload
 * that does the work. That overload settles the state first and fills in values only for a joined
 * network, passing numeric codes through the band, width and standard lookups. A code outside a
 * lookup's table leaves its value empty instead of failing the whole reading.
 */
#include <TarnwickKit/Foundation/NumberText.h>
#include <TarnwickKit/System/WiFiSignalProbe.h>

#include <array>
#include <memory>
#include <mutex>

namespace tarnwick {

namespace {

struct BandName
{
    WiFiBand band;
    std::string_view text;
};

// The order matters twice: toString indexes by the enumerator's value, and WiFiSignalProbe::band
// indexes by the channel band code minus one. A new band must take the same position here as in
// the enum.
constexpr std::array<BandName, 3> bandNames = { {
    { WiFiBand::ghz2, "2.4 GHz" },
    { WiFiBand::ghz5, "5 GHz" },
    { WiFiBand::ghz6, "6 GHz" },
} };

struct StateName
{
    WiFiSignalReading::State state;
    std::string_view text;
};

// Indexed by the enumerator's value in toString, so the rows must keep the order of
// WiFiSignalReading::State.
constexpr std::array<StateName, 4> stateNames = { {
    { WiFiSignalReading::State::connected, "connected" },
    { WiFiSignalReading::State::notConnected, "notConnected" },
    { WiFiSignalReading::State::off, "off" },
    { WiFiSignalReading::State::none, "none" },
} };

// Channel width codes 1 to 4, in MHz.
constexpr std::array<int, 4> channelWidths = { 20, 40, 80, 160 };

// PHY mode codes 1 to 7; mode 6 on the 6 GHz band is "Wi-Fi 6E".
constexpr std::array<std::string_view, 7> standards
    = { "802.11a", "802.11b", "802.11g", "Wi-Fi 4", "Wi-Fi 5", "Wi-Fi 6", "Wi-Fi 7" };
constexpr int wifi6Mode = 6;
constexpr std::string_view wifi6E = "Wi-Fi 6E";

constexpr double megabitsPerGigabit = 1000;

WiFiSignalReading readingOnly(WiFiSignalReading::State state)
{
    WiFiSignalReading reading;
    reading.state = state;
    return reading;
}

} // namespace

std::string_view toString(WiFiBand band)
{
    return bandNames[static_cast<std::size_t>(band)].text;
}

std::optional<WiFiBand> wiFiBand(std::string_view text)
{
    for (const auto &entry : bandNames) {
        if (entry.text == text)
            return entry.band;
    }
    return std::nullopt;
}

std::string_view toString(WiFiSignalReading::State state)
{
    return stateNames[static_cast<std::size_t>(state)].text;
}

std::optional<WiFiSignalReading::State> wiFiSignalState(std::string_view text)
{
    for (const auto &entry : stateNames) {
        if (entry.text == text)
            return entry.state;
    }
    return std::nullopt;
}

namespace WiFiSignalProbe {

WiFiSignalReading read()
{
    // One interface reader for the process: its NetworkManager connection is opened once.
    static std::once_flag made;
    static std::shared_ptr<LinuxWiFiInterface> interface;
    // Every caller shares the one interface object, so this lets a single reading at a time use
    // it.
    static std::mutex reading;
    // Threads that arrive together on the first call wait here until the pointer is set, so the
    // dereference below finds it filled.
    std::call_once(made, [] { interface = LinuxWiFiInterface::system(); });
    const std::lock_guard lock(reading);
    return read(*interface);
}

WiFiSignalReading read(WiFiInterface &interface)
{
    using State = WiFiSignalReading::State;
    const auto status = interface.status();
    if (!status)
        return readingOnly(State::none);
    if (!status->powerOn)
        return readingOnly(State::off);
    // A signal of 0 dBm or above counts as no signal, and without a channel there is nothing to
    // describe, so either means not joined. The channel is dereferenced below on the strength of
    // this check.
    if (status->rssiValue >= 0 || !status->wlanChannel)
        return readingOnly(State::notConnected);
    auto reading = readingOnly(State::connected);
    reading.rssi = status->rssiValue;
    // Noise of 0 or above is taken as not measured and left empty, so it can't pass for a real
    // level. The rate below follows the same idea with 0.
    if (status->noiseMeasurement < 0)
        reading.noise = status->noiseMeasurement;
    if (status->transmitRate > 0)
        reading.transmitRate = status->transmitRate;
    // The band has to be set before the standard, which depends on it.
    reading.band = band(status->wlanChannel->channelBand);
    reading.channelWidth = width(status->wlanChannel->channelWidth);
    reading.standard = standard(status->activePHYMode, reading.band);
    return reading;
}

std::optional<WiFiBand> band(int channelBand)
{
    // Codes start at 1, so code 3 reads row 2, the 6 GHz one, while 0 and 4 give none.
    if (channelBand < 1 || channelBand > static_cast<int>(bandNames.size()))
        return std::nullopt;
    return bandNames[static_cast<std::size_t>(channelBand - 1)].band;
}

std::optional<int> width(int channelWidth)
{
    if (channelWidth < 1 || channelWidth > static_cast<int>(channelWidths.size()))
        return std::nullopt;
    return channelWidths[static_cast<std::size_t>(channelWidth - 1)];
}

std::optional<std::string> standard(int phyMode, std::optional<WiFiBand> band)
{
    if (phyMode < 1 || phyMode > static_cast<int>(standards.size()))
        return std::nullopt;
    // Mode 6 alone needs the band: on 6 GHz it is "Wi-Fi 6E", on another or an unknown band it
    // falls through to "Wi-Fi 6".
    if (phyMode == wifi6Mode && band == WiFiBand::ghz6)
        return std::string(wifi6E);
    return std::string(standards[static_cast<std::size_t>(phyMode - 1)]);
}

} // namespace WiFiSignalProbe

namespace WiFiSignalText {

std::string dBm(int value, std::string_view locale)
{
    return NumberText::integer(value, locale) + " dBm";
}

std::string quality(int rssi)
{
    if (rssi >= excellentFrom)
        return "Excellent";
    if (rssi >= goodFrom)
        return "Good";
    if (rssi >= fairFrom)
        return "Fair";
    return "Weak";
}

int bars(int rssi)
{
    // Uses the same limits as quality, tested from the strongest down: -60 misses -55 but reaches
    // -65, giving 3 bars and "Good". The lowest result is 1, not 0.
    if (rssi >= excellentFrom)
        return 4;
    if (rssi >= goodFrom)
        return 3;
    if (rssi >= fairFrom)
        return 2;
    return 1;
}

bool isWeak(int rssi)
{
    return rssi < fairFrom;
}

std::string snr(int rssi, int noise, std::string_view locale)
{
    // Subtracts in 64 bits so that extreme inputs can't overflow an int. A signal of -60 over
    // noise of -90 gives 30; a signal below the noise gives 0.
    const auto margin = std::max<std::int64_t>(static_cast<std::int64_t>(rssi) - noise, 0);
    return NumberText::integer(margin, locale) + " dB";
}

std::string rate(double megabitsPerSecond, std::string_view locale)
{
    // From 1000 Mbit/s on the unit changes: 1200 / 1000 is shown as 1.2 Gbps.
    if (megabitsPerSecond >= megabitsPerGigabit)
        return NumberText::decimal(megabitsPerSecond / megabitsPerGigabit, 0, 1, locale) + " Gbps";
    return NumberText::decimal(megabitsPerSecond, 0, 0, locale) + " Mbps";
}

} // namespace WiFiSignalText

} // namespace tarnwick
