#include <TarnwickBarCore/System/BarPinger.h>

#include <TarnwickPlatform/IcmpEcho.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace tarnwick {

namespace {

BarPingReading icmpEcho(const std::string &host, std::uint16_t identifier, std::uint16_t sequence, double timeout)
{
    const auto result = IcmpEcho::send(host, identifier, sequence, timeout);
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
    std::unique_lock lock(m_lock);
    if (m_inFlight)
        return std::nullopt;
    m_inFlight = true;
    m_last.reset();
    const std::uint16_t sequence = ++m_sequence;
    lock.unlock();

    // The task holds the sender weakly: were it the last owner, the queue would be destroyed on
    // its own thread.
    m_queue.async([weak = weak_from_this(), echo = m_echo, identifier = m_identifier, host, sequence] {
        auto reading = echo(host, identifier, sequence, replyTimeout);
        const auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard guard(self->m_lock);
        self->m_last = std::move(reading);
        self->m_inFlight = false;
        self->m_stored.notify_all();
    });

    lock.lock();
    const auto waitLimit = std::chrono::duration<double>(std::max(limit, 0.0));
    if (!m_stored.wait_for(lock, waitLimit, [&] { return !m_inFlight; }))
        return std::nullopt;
    return m_last;
}

} // namespace tarnwick
