/*
 * Reads the system's wall clock as fractional seconds in a double, through one stateless clock
 * that every caller shares.
 */
#include <TarnwickPlatform/Runtime/Clock.h>

#include <chrono>

namespace tarnwick {

namespace {

class SystemClock final : public Clock
{
public:
    Date now() const override
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return Date { std::chrono::duration<double>(since).count() };
    }
};

} // namespace

const Clock &Clock::system()
{
    // Built on the first call, which the language makes thread-safe.
    static const SystemClock clock;
    return clock;
}

} // namespace tarnwick
