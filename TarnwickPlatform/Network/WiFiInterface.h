#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class NetworkManagerWiFi;

// The channel of a Wi-Fi link, in the codes the readers expect.
struct WiFiChannel
{
    static constexpr int bandUnknown = 0;
    static constexpr int band2GHz = 1;
    static constexpr int band5GHz = 2;
    static constexpr int band6GHz = 3;
    static constexpr int widthUnknown = 0; // 1 to 4 stand for 20, 40, 80 and 160 MHz

    int channelBand = bandUnknown;
    int channelWidth = widthUnknown;

    // The band of a frequency in MHz.
    static int band(std::uint32_t megahertz);

    friend bool operator==(const WiFiChannel &, const WiFiChannel &) = default;
};

// How the default Wi-Fi interface stands now. Zero stands for "not reported" in the numeric
// fields, as the readers expect.
struct WiFiInterfaceStatus
{
    static constexpr int phyModeUnknown = 0;

    std::string name;
    bool powerOn = false;
    int rssiValue = 0; // dBm; 0 when not joined
    int noiseMeasurement = 0; // dBm; 0 when not measured
    double transmitRate = 0; // Mbit/s
    std::optional<WiFiChannel> wlanChannel; // present while joined to a network
    int activePHYMode = phyModeUnknown;

    friend bool operator==(const WiFiInterfaceStatus &, const WiFiInterfaceStatus &) = default;
};

class WiFiInterface
{
public:
    virtual ~WiFiInterface() = default;
    // None when the machine has no Wi-Fi interface.
    virtual std::optional<WiFiInterfaceStatus> status() = 0;
};

// The kernel's view (/sys/class/net/*/wireless, /proc/net/wireless, the interface's flags,
// operational state and radio switches) and, when NetworkManager runs, the band and transmit rate
// of the link. Channel width and Wi-Fi standard are not reported.
class LinuxWiFiInterface final : public WiFiInterface
{
public:
    LinuxWiFiInterface(std::filesystem::path procRoot, std::filesystem::path sysRoot,
        std::shared_ptr<NetworkManagerWiFi> networkManager);

    // /proc and /sys of this machine, with NetworkManager over the system bus.
    static std::shared_ptr<LinuxWiFiInterface> system();

    std::optional<WiFiInterfaceStatus> status() override;

private:
    struct Candidate;

    std::optional<Candidate> candidate(const std::filesystem::path &folder) const;
    bool isRadioBlocked(const std::filesystem::path &folder) const;

    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
    std::shared_ptr<NetworkManagerWiFi> m_networkManager;
};

} // namespace tarnwick
