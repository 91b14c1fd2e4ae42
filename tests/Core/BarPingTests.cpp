/*
 * Covers the ping from the bytes of an ICMP echo up to the object that sends one echo at a time.
 * The first tests check the packet, its checksum and the matching of replies without any network.
 * Two more call the real send, once with a name that cannot resolve and once against the loopback
 * addresses, where a system that forbids ICMP sockets leads to a skip. The last test swaps the
 * network for an echo that blocks until released, to show what the pinger does while an earlier
 * echo is still out.
 */
#include <TarnwickBarCore/System/BarPinger.h>
#include <TarnwickPlatform/Network/IcmpEcho.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace tarnwick;

TEST(BarPingEcho, RequestLayoutAndChecksum)
{
    const auto v4 = IcmpEcho::request(false, 0x1234, 0x0102);
    // Eight bytes of ICMP header and the sixteen characters of the payload.
    ASSERT_EQ(v4.size(), 24u);
    // Type 8 with code 0 is an IPv4 echo request. The identifier and the sequence follow the
    // checksum, high byte first.
    EXPECT_EQ(v4[0], 8);
    EXPECT_EQ(v4[1], 0);
    EXPECT_EQ(v4[4], 0x12);
    EXPECT_EQ(v4[5], 0x34);
    EXPECT_EQ(v4[6], 0x01);
    EXPECT_EQ(v4[7], 0x02);
    EXPECT_EQ(std::string(v4.begin() + 8, v4.end()), "Tarnwick Pennant");
    // A packet with its checksum in place sums to zero.
    EXPECT_EQ(IcmpEcho::internetChecksum(v4), 0);
    // Shows that a checksum was really written into the packet.
    EXPECT_NE(v4[2] | v4[3], 0);

    const auto v6 = IcmpEcho::request(true, 0x1234, 7);
    // Type 128 is the ICMPv6 echo request. Its checksum also covers the IP addresses, which are
    // not known here, so the field stays zero for the kernel to fill in.
    EXPECT_EQ(v6[0], 128);
    EXPECT_EQ(v6[2], 0);
    EXPECT_EQ(v6[3], 0);
}

TEST(BarPingEcho, ChecksumOfOddLength)
{
    // 0x0102 + 0x0300 = 0x0402 -> ~ = 0xFBFD
    EXPECT_EQ(IcmpEcho::internetChecksum({ 1, 2, 3 }), 0xFBFD);
    // Carries fold back: 0xFFFF + 0x0001 = 0x10000 -> 0x0001 -> ~ = 0xFFFE
    EXPECT_EQ(IcmpEcho::internetChecksum({ 0xFF, 0xFF, 0x00, 0x01 }), 0xFFFE);
}

TEST(BarPingEcho, RecognisesReplies)
{
    // An IPv4 echo reply, type 0, with identifier 0x1234 and sequence 5.
    std::vector<std::uint8_t> reply { 0, 0, 0, 0, 0x12, 0x34, 0, 5 };
    std::vector<std::uint8_t> withHeader(20, 0);
    // 0x45 means IP version 4 and a header of five 32-bit words, which are the 20 bytes to skip
    // before the reply.
    withHeader[0] = 0x45;
    withHeader.insert(withHeader.end(), reply.begin(), reply.end());
    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> bytes;
        bool ipv6;
        // Empty means that the identifier is not compared, and the sequence alone decides.
        std::optional<std::uint16_t> identifier;
        std::uint16_t sequence;
        bool expected;
    };
    auto v6reply = reply;
    v6reply[0] = 129;
    // A reply needs its full eight bytes, counted after any IP header. The truncated row keeps 24
    // bytes, which leaves four behind the header, so it is refused before the identifier could be
    // read.
    const Case cases[] {
        { "plain", reply, false, 0x1234, 5, true },
        { "after an IP header", withHeader, false, 0x1234, 5, true },
        { "previous sequence", reply, false, 0x1234, 4, false },
        { "other identifier", reply, false, 0x4321, 5, false },
        { "identifier rewritten by the kernel", reply, false, std::nullopt, 5, true },
        { "too short", { 0, 0, 0, 0, 0x12, 0x34, 0 }, false, 0x1234, 5, false },
        { "v4 reply on v6", reply, true, 0x1234, 5, false },
        { "v6 reply", v6reply, true, 0x1234, 5, true },
        { "truncated after header", std::vector<std::uint8_t>(withHeader.begin(), withHeader.begin() + 24), false,
            0x1234, 5, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(IcmpEcho::isReply(c.bytes.data(), c.bytes.size(), c.ipv6, c.identifier, c.sequence), c.expected)
            << c.name;
}

TEST(BarPingEcho, UnknownHost)
{
    // The top-level domain "invalid" is reserved and does not resolve.
    EXPECT_EQ(IcmpEcho::send("no-such-host.invalid", 1, 1, 0.2).outcome, IcmpEcho::Outcome::unknownHost);
}

TEST(BarPingEchoLive, LoopbackAnswers)
{
    for (const char *host : { "127.0.0.1", "::1" }) {
        const auto result = IcmpEcho::send(host, 77, 1, 1.5);
        if (result.outcome == IcmpEcho::Outcome::failed) {
            // The skip leaves the whole test, so if the IPv4 loopback fails, the IPv6 one is not
            // tried.
            GTEST_SKIP() << "no ICMP socket for " << host << " (neither datagram nor raw is permitted)";
        }
        if (std::string_view(host) == "::1" && result.outcome == IcmpEcho::Outcome::noAnswer) {
            GTEST_SKIP() << "IPv6 loopback gives no answer here";
        }
        EXPECT_EQ(result.outcome, IcmpEcho::Outcome::answered) << host;
        ASSERT_TRUE(result.milliseconds) << host;
        EXPECT_GE(*result.milliseconds, 0);
    }
}

namespace {

// An echo the test releases by hand, recording the sequences it was asked for.
struct HeldEcho
{
    // Guards both open and sequences, which the echo and the test use from different threads.
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    std::vector<std::uint16_t> sequences;

    BarPinger::Echo function()
    {
        // The function holds a plain pointer to this object, so the object has to outlive each
        // echo started through it.
        return [this](const std::string &host, std::uint16_t, std::uint16_t sequence, double) {
            std::unique_lock guard(lock);
            sequences.push_back(sequence);
            // Waiting gives up the lock, which lets release take it. Since open stays true, later
            // echoes pass straight through.
            released.wait(guard, [this] { return open; });
            return BarPingReading(host, BarPingOutcome::answered, 3);
        };
    }
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        released.notify_all();
    }
};

} // namespace

TEST(BarPinger, OneEchoAtATime)
{
    auto echo = std::make_shared<HeldEcho>();
    auto pinger = BarPinger::make(echo->function());
    EXPECT_EQ(pinger->ping("host", 0), std::nullopt); // gave up waiting; the echo is still out
    EXPECT_EQ(pinger->ping("host", 0), std::nullopt); // refused while the first is under way
    echo->release();
    // Once the first echo has stored its reading, the next ping goes out with the next sequence.
    std::optional<BarPingReading> reading;
    // While the first echo is still finishing, a ping is refused and returns nothing, so the test
    // asks again until a reading arrives.
    while (!reading)
        reading = pinger->ping("host", 5);
    EXPECT_EQ(reading->milliseconds, 3);
    std::lock_guard guard(echo->lock);
    ASSERT_GE(echo->sequences.size(), 2u);
    // Sequences begin at 1, and the refused ping used none up: the second echo to go out carries
    // 2.
    EXPECT_EQ(echo->sequences[0], 1);
    EXPECT_EQ(echo->sequences[1], 2);
    EXPECT_GE(pinger->identifier(), 1);
}
