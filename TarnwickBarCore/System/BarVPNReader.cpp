/*
 * Finds the network interfaces that carry a usable tunnel and returns their names sorted and
 * without repeats. read() takes the address list first, then the kinds from sysfs, joins the two
 * and reduces the result to names. The middle steps work on plain values, so they can be run
 * without a real interface. An interface that is gone from sysfs by the time its kind is looked up
 * is judged by its name instead.
 */
#include <TarnwickBarCore/System/BarVPNReader.h>

#include <TarnwickBarCore/System/BarSystemReads.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnwick {

namespace {

// Link types (ARPHRD_*) of links that carry no Ethernet frames.
constexpr std::uint64_t pppLinkType = 512;
constexpr std::uint64_t noHeaderLinkType = 65534;

bool isNumberCharacter(UChar32 c)
{
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Decodes the UTF-8 by code points, so numbers of other scripts count too. Empty text is refused,
// which keeps a bare prefix such as "tun" from passing as a tunnel's name.
bool isAllNumbers(std::string_view text)
{
    if (text.empty())
        return false;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT moves `at` on and gives a negative value for ill-formed bytes.
        if (c < 0 || !isNumberCharacter(c))
            return false;
    }
    return true;
}

bool isLinkLocalIPv6(std::string address)
{
    std::transform(address.begin(), address.end(), address.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // fe80::/10 fixes the first ten bits, so the third digit can be 8, 9, a or b. "fe80::1"
    // matches and "fec0::1" does not.
    static constexpr std::array<std::string_view, 4> linkLocal { "fe8", "fe9", "fea", "feb" };
    return std::any_of(linkLocal.begin(), linkLocal.end(),
        [&](std::string_view prefix) { return address.starts_with(prefix); });
}

bool fileExists(const std::filesystem::path &path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

bool BarVPNReader::isTunnelKind(const std::filesystem::path &interfaceFolder)
{
    if (fileExists(interfaceFolder / "tun_flags"))
        return true;
    const std::string type = LinuxProcFS::ueventValue(interfaceFolder / "uevent", "DEVTYPE").value_or("");
    if (type == "wireguard")
        return true;
    const auto linkType = LinuxProcFS::readUnsigned(interfaceFolder / "type");
    // An unreadable type is absent and equals neither number, so the interface is no tunnel.
    if (linkType == pppLinkType)
        return true;
    // A mobile-broadband modem's data link has no header either.
    return linkType == noHeaderLinkType && type != "wwan";
}

std::map<std::string, bool> BarVPNReader::tunnelKinds(const std::filesystem::path &sysRoot)
{
    std::map<std::string, bool> kinds;
    for (const auto &entry : FolderEntries(sysRoot / "class" / "net"))
        kinds[entry.path().filename().string()] = isTunnelKind(entry.path());
    return kinds;
}

std::vector<BarTunnelAddress> BarVPNReader::tunnelAddresses(
    const std::vector<BarInterfaceAddress> &addresses, const std::map<std::string, bool> &kinds)
{
    std::vector<BarTunnelAddress> found;
    for (const auto &address : addresses) {
        const auto kind = kinds.find(address.interface);
        // A known kind outranks the name: an interface called tun0 that sysfs shows as no tunnel
        // is left out.
        const bool isTunnel = kind != kinds.end() ? kind->second : isTunnelName(address.interface);
        if (isTunnel)
            found.push_back({ address.interface, address.address,
                address.family == BarInterfaceAddress::Family::v6, address.isUp });
    }
    return found;
}

// The whole rest after a prefix must be numbers: "wg0" and "utun3" pass, "wg-home" and "tunl0" do
// not.
bool BarVPNReader::isTunnelName(std::string_view name)
{
    for (std::string_view prefix : { "utun", "ipsec", "ppp", "tun", "tap", "wg" }) {
        if (name.starts_with(prefix) && isAllNumbers(name.substr(prefix.size())))
            return true;
    }
    return false;
}

BarVPNReading BarVPNReader::tunnels(const std::vector<BarTunnelAddress> &addresses)
{
    BarVPNReading reading;
    for (const auto &address : addresses) {
        if (!address.isUp)
            continue;
        if (std::find(reading.tunnels.begin(), reading.tunnels.end(), address.interface) != reading.tunnels.end())
            continue;
        if (address.isIPv6 && isLinkLocalIPv6(address.address))
            continue;
        reading.tunnels.push_back(address.interface);
    }
    std::sort(reading.tunnels.begin(), reading.tunnels.end());
    return reading;
}

BarVPNReading BarVPNReader::read(const std::filesystem::path &sysRoot)
{
    const auto addresses = BarSystemReads::interfaceAddresses();
    if (!addresses)
        return {};
    return tunnels(tunnelAddresses(*addresses, tunnelKinds(sysRoot)));
}

} // namespace tarnwick
