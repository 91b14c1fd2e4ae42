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
    for (const char *name : { "utun3", "ipsec0", "ppp0", "tun1", "tap0", "wg0", "wg\u0663" })
        EXPECT_TRUE(BarVPNReader::isTunnelName(name)) << name;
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

namespace {

// A tun interface of the test's own, taken down when the test ends.
class TunInterface
{
public:
    explicit TunInterface(const char *name)
    {
        m_fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return;
        ifreq request {};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        if (ioctl(m_fd, TUNSETIFF, &request) != 0) {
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
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(BarVPNReaderLive, FindsATunInterfaceWithAnAddress)
{
    const char *name = "tun73";
    TunInterface tun(name);
    if (!tun.isOpen())
        GTEST_SKIP() << "cannot create a tun interface (/dev/net/tun missing or not permitted)";
    if (!run(std::string("ip addr add 10.213.0.1/32 dev ") + name) || !run(std::string("ip link set ") + name + " up"))
        GTEST_SKIP() << "cannot configure the tun interface with ip(8)";
    const auto tunnels = BarVPNReader::read().tunnels;
    EXPECT_NE(std::find(tunnels.begin(), tunnels.end(), name), tunnels.end());
    EXPECT_TRUE(std::is_sorted(tunnels.begin(), tunnels.end()));
}
