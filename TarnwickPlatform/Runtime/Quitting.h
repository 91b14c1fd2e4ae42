#pragma once

#include <chrono>
#include <functional>
#include <optional>

// The end of the program. A worker may be blocked on outside input when the program ends (a FIFO
// where a file should be, a slow network folder, a hung child): the process ends without waiting
// for it past a short grace, and without destroying anything it may still use, as no static
// object is destroyed. Whoever starts blocking work registers how to cut it short.
namespace tarnwick::Quitting {

using Deadline = std::chrono::steady_clock::time_point;

// Seconds the work under way has, once cut short, to wind up before the process ends.
inline constexpr double defaultGrace = 0.3;

struct Ender
{
    // Cuts the blocking work short, or makes it give up at its next chance; runs once, as the end
    // begins (at once when it has begun already).
    std::function<void()> cut;
    // Waits, at most until the deadline, for that work to wind up.
    std::function<void(Deadline)> settle;
};

void addEnder(Ender ender);

// Whether the end has begun: work that could block gives up instead of starting.
bool hasBegun();

// Begins the end: from now on each ender's `cut` has run. Safe from any thread, and more than once.
void begin();

// Ends the process with `status`: begins the end, gives the work under way up to `grace` seconds
// to wind up, flushes the standard streams and leaves without running static destructors.
[[noreturn]] void exit(int status, double grace = defaultGrace);

// Main-thread work that may run for seconds with everything the user did before it written (a long
// paragraph laid out again after its keys were saved). An end asked meanwhile need not wait for
// it when the user has done nothing since: another thread may end the program at once. The
// stretch is said on the main thread; one runs at a time.
class SettledStretch
{
public:
    // `lastInputTaken`: when the main thread took in the last input the written state holds.
    explicit SettledStretch(std::chrono::steady_clock::time_point lastInputTaken);
    ~SettledStretch();
    SettledStretch(const SettledStretch &) = delete;
    SettledStretch &operator=(const SettledStretch &) = delete;
};

// While a settled stretch runs, when its last input was taken; otherwise nothing. Any thread.
std::optional<std::chrono::steady_clock::time_point> settledSince();

// A change its file does not hold yet (a write that failed and waits to be tried again): while any
// is held, the program ends only through its shut-down, which tries the write once more.
class UnwrittenChange
{
public:
    UnwrittenChange() = default;
    ~UnwrittenChange() { hold(false); }
    UnwrittenChange(const UnwrittenChange &) = delete;
    UnwrittenChange &operator=(const UnwrittenChange &) = delete;

    void hold(bool unwritten);

private:
    bool m_held = false;
};

// Whether any change is held unwritten. Any thread.
bool anyUnwritten();

} // namespace tarnwick::Quitting
