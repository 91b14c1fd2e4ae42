/*
 * Runs an echo on the pinger's serial queue while the caller waits on a condition variable for a
 * limited time. Caller and task meet in the shared `Exchange`, whose lock guards the flag, the
 * sequence number and the last reading. If the wait runs out, the echo carries on and keeps
 * further pings away until it ends.
 */
#include <TarnwickBarCore/System/BarPinger.h>

#include <TarnwickPlatform/Network/IcmpEcho.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace tarnwick {

namespace {

BarPingReading icmpEcho(const std::string &host, std::uint16_t identifier, std::uint16_t sequence, double timeout)
{
    const auto result = IcmpEcho::send(host, identifier, sequence, timeout);
    // The cast goes by number, so both enums must list their outcomes in the same order.
    return BarPingReading(host, static_cast<BarPingOutcome>(result.outcome), result.milliseconds);
}

std::uint16_t randomIdentifier()
{
    std::random_device source;
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(1, 65535)(source));
}

} // namespace

static_assert(static_cast<int>(IcmpEcho::Outcome::failed) == static_cast<int>(BarPingOutcome::failed));

std::shared_ptr<BarPinger> BarPinger::make()
{
    return make(icmpEcho);
}

std::shared_ptr<BarPinger> BarPinger::make(Echo echo)
{
    return std::shared_ptr<BarPinger>(new BarPinger(std::move(echo)));
}

BarPinger::BarPinger(Echo echo)
    : m_echo(std::move(echo))
    , m_identifier(randomIdentifier())
{
}

std::optional<BarPingReading> BarPinger::ping(const std::string &host, double limit)
{
    Exchange &exchange = *m_exchange;
    std::unique_lock lock(exchange.lock);
    if (exchange.inFlight)
        return std::nullopt;
    exchange.inFlight = true;
    exchange.last.reset();
    // Unsigned 16-bit, so 65535 is followed by 0.
    const std::uint16_t sequence = ++exchange.sequence;
    // Released before queueing, because the task needs this lock to store its reading.
    lock.unlock();

    m_queue.async([shared = m_exchange, echo = m_echo, identifier = m_identifier, host, sequence] {
        auto reading = echo(host, identifier, sequence, replyTimeout);
        std::lock_guard guard(shared->lock);
        shared->last = std::move(reading);
        shared->inFlight = false;
        shared->stored.notify_all();
    });

    lock.lock();
    const auto waitLimit = std::chrono::duration<double>(std::max(limit, 0.0));
    // The predicate guards against spurious wake-ups. A reading that comes after the limit is
    // stored but discarded by the reset in the next ping.
    if (!exchange.stored.wait_for(lock, waitLimit, [&] { return !exchange.inFlight; }))
        return std::nullopt;
    return exchange.last;
}

} // namespace tarnwick
