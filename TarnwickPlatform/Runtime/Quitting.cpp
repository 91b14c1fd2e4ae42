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
    std::atomic<bool> begun { false };
    // The settled stretch's last input, in steady-clock ticks; zero outside one.
    std::atomic<std::chrono::steady_clock::rep> settledSince { 0 };
    std::atomic<int> unwritten { 0 };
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
    lock.unlock();
    if (ender.cut)
        ender.cut();
}

bool hasBegun()
{
    return state().begun.load();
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

SettledStretch::SettledStretch(std::chrono::steady_clock::time_point lastInputTaken)
{
    // Zero is the clock's epoch, never a time the program runs at.
    state().settledSince.store(lastInputTaken.time_since_epoch().count());
}

SettledStretch::~SettledStretch()
{
    state().settledSince.store(0);
}

std::optional<std::chrono::steady_clock::time_point> settledSince()
{
    const auto ticks = state().settledSince.load();
    if (ticks == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

void UnwrittenChange::hold(bool unwritten)
{
    if (unwritten == m_held)
        return;
    m_held = unwritten;
    state().unwritten.fetch_add(unwritten ? 1 : -1);
}

bool anyUnwritten()
{
    return state().unwritten.load() > 0;
}

void exit(int status, double grace)
{
    begin();
    const Deadline deadline = secondsFromNow(grace);
    std::vector<Ender> enders;
    {
        std::lock_guard lock(state().mutex);
        enders = state().enders;
    }
    for (const auto &ender : enders) {
        if (ender.settle)
            ender.settle(deadline);
    }
    SerialQueue::settleAll(deadline);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace tarnwick::Quitting
