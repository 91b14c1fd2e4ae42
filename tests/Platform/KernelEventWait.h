#pragma once

#include <TarnwickPlatform/Runtime/ManualLoop.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tarnwick::test {

// Runs `change` on the file system and lets the inotify events it caused reach a manual main
// loop: waits, bounded in real time, until their hand-over is queued, then takes it and any
// stragglers. Virtual time does not move. False when nothing came.
inline bool changeAndAwaitEvents(ManualLoop &loop, const std::function<void()> &change)
{
    using namespace std::chrono_literals;
    loop.runUntilIdle();
    const auto before = loop.pendingCount();
    change();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (loop.pendingCount() > before) {
            std::this_thread::sleep_for(30ms);
            loop.runUntilIdle();
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// For changes that must cause nothing: gives the kernel's events a short while to arrive.
inline void changeAndSettle(ManualLoop &loop, const std::function<void()> &change)
{
    using namespace std::chrono_literals;
    change();
    for (int round = 0; round < 10; ++round) {
        std::this_thread::sleep_for(5ms);
        loop.runUntilIdle();
    }
}

} // namespace tarnwick::test
