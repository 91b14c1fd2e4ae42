/*
 * Ends the process in steps: begin() marks the end and runs the registered cuts, then exit() lets
 * the settles and the serial queues wind up, flushes the output and leaves. The mutex orders
 * adding an ender against beginning, so each cut runs from either begin() or addEnder(), not both.
 */
#include <TarnwickPlatform/Runtime/Quitting.h>

#include <TarnwickPlatform/Runtime/Queue.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace tarnwick::Quitting {

namespace {

// Never destroyed: workers may still look at it while the process ends.
struct State
{
    std::atomic<bool> claimed { false };
    std::atomic<bool> begun { false };
    std::mutex mutex;
    std::vector<Ender> enders;
};

State &state()
{
    static auto *const shared = new State;
    return *shared;
}

Deadline secondsFromNow(double seconds)
{
    return std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

void addEnder(Ender ender)
{
    State &shared = state();
    std::unique_lock lock(shared.mutex);
    shared.enders.push_back(ender);
    if (!shared.begun.load())
        return;
    // Let go first, so a cut that calls addEnder() doesn't deadlock.
    lock.unlock();
    if (ender.cut)
        ender.cut();
}

bool hasBegun()
{
    return state().begun.load();
}

bool claim()
{
    // The exchange returns the old value, so only the first caller finds false.
    return !state().claimed.exchange(true);
}

void begin()
{
    State &shared = state();
    std::vector<Ender> enders;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.begun.exchange(true))
            return;
        enders = shared.enders;
    }
    for (const auto &ender : enders) {
        if (ender.cut)
            ender.cut();
    }
}

void exit(int status, double grace)
{
    begin();
    // One deadline is shared: with a grace of 0.3, a settle taking 0.2 leaves 0.1 for the rest.
    const Deadline deadline = secondsFromNow(grace);
    std::vector<Ender> enders;
    {
        std::lock_guard lock(state().mutex);
        // Copied afresh, to include enders added since begin() took its copy.
        enders = state().enders;
    }
    for (const auto &ender : enders) {
        if (ender.settle)
            ender.settle(deadline);
    }
    SerialQueue::settleAll(deadline);
    std::cout.flush();
    std::cerr.flush();
    // Needed because _exit() doesn't flush stdio buffers.
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace tarnwick::Quitting
