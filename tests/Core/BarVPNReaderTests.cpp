/*
 * Checks how VPN tunnels are recognised, first by name, then by address, then by the interface
 * kind read from a fixture tree. Interface addresses and kinds go through tunnelAddresses, whose
 * result tunnels turns into a sorted list of names. The last test runs the whole reader against a
 * real tun interface and skips itself where none can be made.
 */
#include <TarnwickBarCore/System/BarVPNReader.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

using namespace tarnwick;

TEST(BarVPNReader, TunnelNames)
{
    // A known prefix must be followed by digits; the last name ends in an Arabic-Indic three, so
    // digits outside ASCII count too.
    for (const char *name : { "utun3", "ipsec0", "ppp0", "tun1", "tap0", "wg0", "wg\u0663" })
        EXPECT_TRUE(BarVPNReader::isTunnelName(name)) << name;
    // Covers a prefix without a number, trailing letters, an unknown prefix and empty text.
    for (const char *name : { "utun", "utunx", "en0", "tun1a", "wireguard0", "" })
        EXPECT_FALSE(BarVPNReader::isTunnelName(name)) << name;
}

TEST(BarVPNReader, TunnelsFromAddresses)
{
    struct Case
    {
        const char *name;
        std::vector<BarTunnelAddress> addresses;
        std::vector<std::string> expected;
    };
    // An interface counts when it is running and has an address that is not link-local, whatever
    // the case of fe80. utun4 has two such addresses but is listed once.
    const Case cases[] {
        { "link-local only does not count; listed once",
            { { "utun0", "fe80::1%utun0", true, true }, { "utun4", "10.8.0.2", false, true },
                { "utun4", "2001:db8::2", true, true } },
            { "utun4" } },
        { "sorted",
            { { "utun2", "2001:db8::9", true, true }, { "ipsec0", "10.0.0.1", false, true } },
            { "ipsec0", "utun2" } },
        { "not running", { { "wg0", "10.0.0.1", false, false } }, {} },
        { "upper-case link-local", { { "tun0", "FE80::1", true, true } }, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarVPNReader::tunnels(c.addresses).tunnels, c.expected) << c.name;
}

// The common clients' interfaces, named as their clients name them, read by their kind.
TEST(BarVPNReader, TunnelsByTheInterfacesKind)
{
    const auto kinds = BarVPNReader::tunnelKinds(TARNWICK_FIXTURES_DIR "/net-interfaces/sys");
    using enum BarInterfaceAddress::Family;
    const std::vector<BarInterfaceAddress> addresses {
        { "eth0", v4, "192.168.1.20", true },
        { "wlp2s0", v6, "2001:db8::20", true },
        { "docker0", v4, "172.17.0.1", true },
        { "tailscale0", v4, "100.101.102.103", true },
        { "wg0-mullvad", v4, "10.64.0.2", true },
        { "office", v6, "fd00:8::2", true },
        { "ppp0", v4, "10.112.0.9", true },
        { "vnet0", v6, "fe80::fc54:ff:fe12:3456", true },
        { "wwan0", v4, "10.170.3.4", true },
        { "utun3", v4, "10.9.0.2", true },
        { "wireguard0", v4, "10.9.1.2", true },
    };
    // Names such as office are found by kind alone. utun3 goes by its name, whereas wireguard0 has
    // a name that isTunnelName refuses.
    EXPECT_EQ(BarVPNReader::tunnels(BarVPNReader::tunnelAddresses(addresses, kinds)).tunnels,
        (std::vector<std::string> { "office", "ppp0", "tailscale0", "utun3", "wg0-mullvad" }))
        << "a tap without an address of its own (a virtual machine's) and a modem are no "
           "tunnels; an interface the tree does not show is told by its name";
    // vnet0 is of a tunnel kind, so its link-local address is what keeps it off the list above. at
    // throws for a name the map lacks, so these lines also prove that the three entries exist.
    EXPECT_TRUE(kinds.at("vnet0"));
    EXPECT_FALSE(kinds.at("wwan0"));
    EXPECT_FALSE(kinds.at("lo"));
}

namespace {

// A tun interface of the test's own, taken down when the test ends.
class TunInterface
{
public:
    explicit TunInterface(const char *name)
    {
        // The interface lives as long as this descriptor is open. O_CLOEXEC keeps the commands
        // started by run from inheriting it and holding the interface.
        m_fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return;
        ifreq request {};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        // The request starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name
        // stays terminated.
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        if (ioctl(m_fd, TUNSETIFF, &request) != 0) {
            // Resetting to -1 makes isOpen report the failure and keeps the destructor from
            // closing the descriptor again.
            close(m_fd);
            m_fd = -1;
        }
    }
    ~TunInterface()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool run(const std::string &command)
{
    // Output is thrown away; an exit status of 0 is the sign of success.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(BarVPNReaderLive, FindsATunInterfaceWithAnAddress)
{
    const char *name = "tun73";
    TunInterface tun(name);
    if (!tun.isOpen())
        GTEST_SKIP() << "cannot create a tun interface (/dev/net/tun missing or not permitted)";
    // The interface needs both an address and the up state to count as a tunnel, and the second
    // command runs only if the first worked.
    if (!run(std::string("ip addr add 10.213.0.1/32 dev ") + name) || !run(std::string("ip link set ") + name + " up"))
        GTEST_SKIP() << "cannot configure the tun interface with ip(8)";
    const auto tunnels = BarVPNReader::read().tunnels;
    // The machine may have tunnels of its own, so the test looks for its name instead of comparing
    // the whole list.
    EXPECT_NE(std::find(tunnels.begin(), tunnels.end(), name), tunnels.end());
    EXPECT_TRUE(std::is_sorted(tunnels.begin(), tunnels.end()));
}
