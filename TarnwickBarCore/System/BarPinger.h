#pragma once

#include <TarnwickBarCore/System/BarParts.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

// Sends one echo at a time on its own queue and waits a bounded time for its reading.
class BarPinger
{
public:
    static constexpr double replyTimeout = 1.5;
    static constexpr double probeWaitLimit = 1.6;

    // The echo: host, identifier, sequence, reply time-out; it always yields a reading.
    using Echo = std::function<BarPingReading(const std::string &, std::uint16_t, std::uint16_t, double)>;

    static std::shared_ptr<BarPinger> make();
    static std::shared_ptr<BarPinger> make(Echo echo);

    // Nothing while an earlier echo is under way, or when this one outlasts `limit` seconds.
    std::optional<BarPingReading> ping(const std::string &host, double limit);

    std::uint16_t identifier() const { return m_identifier; }

private:
    explicit BarPinger(Echo echo);

    // What the echo task and the caller share. The task holds this, never the pinger: were it
    // the pinger's last owner, the queue would be destroyed on its own thread.
    struct Exchange
    {
        std::mutex lock;
        std::condition_variable stored;
        std::optional<BarPingReading> last;
        bool inFlight = false;
        std::uint16_t sequence = 0;
    };

    Echo m_echo;
    std::shared_ptr<Exchange> m_exchange = std::make_shared<Exchange>();
    SerialQueue m_queue { "app.hollowmarsh.bar.ping" };
    std::uint16_t m_identifier;
};

} // namespace tarnwick
