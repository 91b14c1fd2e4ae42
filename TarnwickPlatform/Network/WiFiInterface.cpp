#include <TarnwickPlatform/Devices/HostStatistics.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>
#include <TarnwickPlatform/Network/NetworkManagerWiFi.h>
#include <TarnwickPlatform/Network/WiFiInterface.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace tarnwick {

namespace {

constexpr double kilobitsPerMegabit = 1000;

// The kernel writes a signal level it cannot give in dBm, and a noise it did not measure, as
// -256 or a positive relative figure; only negative dBm above that are readings.
constexpr int unmeasuredLevel = -256;

struct Frequencies
{
    std::uint32_t low;
    std::uint32_t high;
    int band;
};

// The channel centres of each band, in MHz.
constexpr Frequencies bands[] = {
    { 2400, 2500, WiFiChannel::band2GHz },
    { 5150, 5895, WiFiChannel::band5GHz },
    { 5925, 7125, WiFiChannel::band6GHz },
};

int dBm(std::string_view field)
{
    if (field.ends_with('.'))
        field.remove_suffix(1);
    const auto value = LinuxProcFS::parseDecimal(field);
    if (!value || *value >= 0 || *value <= unmeasuredLevel)
        return 0;
    return static_cast<int>(std::lround(*value));
}

struct SignalLine
{
    int level = 0;
    int noise = 0;
};

// A line of /proc/net/wireless: "wlan0: 0000   54.  -56.  -256 ...": status, link quality,
// signal level and noise level.
std::optional<SignalLine> signalOf(std::string_view table, const std::string &name)
{
    for (const auto line : LinuxProcFS::lines(table)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto fields = LinuxProcFS::fields(line.substr(0, colon));
        if (fields.size() != 1 || fields[0] != name)
            continue;
        const auto values = LinuxProcFS::fields(line.substr(colon + 1));
        if (values.size() < 4)
            return std::nullopt;
        return SignalLine { dBm(values[2]), dBm(values[3]) };
    }
    return std::nullopt;
}

bool isBlockedSwitch(const std::filesystem::path &rfkill)
{
    return LinuxProcFS::readUnsigned(rfkill / "soft").value_or(0) != 0
        || LinuxProcFS::readUnsigned(rfkill / "hard").value_or(0) != 0;
}

} // namespace

int WiFiChannel::band(std::uint32_t megahertz)
{
    for (const auto &range : bands) {
        if (megahertz >= range.low && megahertz <= range.high)
            return range.band;
    }
    return bandUnknown;
}

struct LinuxWiFiInterface::Candidate
{
    std::string name;
    bool powerOn = false;
    bool joined = false;
};

LinuxWiFiInterface::LinuxWiFiInterface(std::filesystem::path procRoot,
    std::filesystem::path sysRoot, std::shared_ptr<NetworkManagerWiFi> networkManager)
    : m_procRoot(std::move(procRoot))
    , m_sysRoot(std::move(sysRoot))
    , m_networkManager(std::move(networkManager))
{
}

std::shared_ptr<LinuxWiFiInterface> LinuxWiFiInterface::system()
{
    return std::make_shared<LinuxWiFiInterface>("/proc", "/sys", NetworkManagerWiFi::system());
}

// The default interface is the one that has joined a network, else one that is switched on, else
// the first by name.
std::optional<WiFiInterfaceStatus> LinuxWiFiInterface::status()
{
    std::vector<Candidate> candidates;
    for (const auto &entry : FolderEntries(m_sysRoot / "class" / "net")) {
        if (auto found = candidate(entry.path()))
            candidates.push_back(std::move(*found));
    }
    if (candidates.empty())
        return std::nullopt;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return std::tie(b.joined, b.powerOn, a.name) < std::tie(a.joined, a.powerOn, b.name);
    });
    const auto &chosen = candidates.front();
    WiFiInterfaceStatus status;
    status.name = chosen.name;
    status.powerOn = chosen.powerOn;
    if (!chosen.powerOn)
        return status;
    const auto table = LinuxProcFS::readFile(m_procRoot / "net" / "wireless");
    if (const auto signal = signalOf(table.value_or(""), chosen.name)) {
        status.rssiValue = signal->level;
        status.noiseMeasurement = signal->noise;
    }
    if (!chosen.joined)
        return status;
    WiFiChannel channel;
    const auto details = m_networkManager ? m_networkManager->details(chosen.name) : std::nullopt;
    if (details && details->frequency)
        channel.channelBand = WiFiChannel::band(*details->frequency);
    if (details && details->bitrate)
        status.transmitRate = *details->bitrate / kilobitsPerMegabit;
    status.wlanChannel = channel;
    return status;
}

// A Wi-Fi interface has the wireless extensions or a radio (phy80211). Switched on: up, with no
// radio switch blocking it. Joined: its operational state is up, which a Wi-Fi link reaches
// once associated.
std::optional<LinuxWiFiInterface::Candidate> LinuxWiFiInterface::candidate(
    const std::filesystem::path &folder) const
{
    std::error_code error;
    if (!std::filesystem::exists(folder / "wireless", error)
        && !std::filesystem::exists(folder / "phy80211", error))
        return std::nullopt;
    const auto flagsText = LinuxProcFS::readFirstLine(folder / "flags");
    const auto flags = flagsText ? LinuxProcFS::parseHexadecimal(*flagsText) : std::nullopt;
    const bool powerOn = flags && (*flags & InterfaceFlags::up) != 0 && !isRadioBlocked(folder);
    const bool joined = powerOn && LinuxProcFS::readFirstLine(folder / "operstate") == "up";
    return Candidate { folder.filename().string(), powerOn, joined };
}

bool LinuxWiFiInterface::isRadioBlocked(const std::filesystem::path &folder) const
{
    for (const auto &entry : FolderEntries(folder / "phy80211")) {
        if (entry.path().filename().string().starts_with("rfkill") && isBlockedSwitch(entry.path()))
            return true;
    }
    return false;
}

} // namespace tarnwick
