#pragma once

#include <chrono>
#include <functional>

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

// Claims the end for its caller: true once in the process, for whatever starts the end first, so
// that no second way out runs the shut-down again. Any thread.
bool claim();

// Begins the end: from now on each ender's `cut` has run. Safe from any thread, and more than once.
void begin();

// Ends the process with `status`: begins the end, gives the work under way up to `grace` seconds
// to wind up, flushes the standard streams and leaves without running static destructors.
[[noreturn]] void exit(int status, double grace = defaultGrace);

} // namespace tarnwick::Quitting
