#pragma once

#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tarnwick::test {

// A test whose main queue runs in virtual time: nothing happens until it calls advance().
class VirtualTimeTest : public testing::Test
{
protected:
    void advance(double seconds) { loop.advance(seconds); }
    const Clock &clock() const { return loop.clock(); }

    // Other threads hand their results to the loop while virtual time stands still: runs what
    // they hand over until `done` holds, or until `patience` of real time has passed.
    bool runUntil(const std::function<bool()> &done,
        std::chrono::milliseconds patience = std::chrono::seconds(15))
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            loop.runUntilIdle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    ManualLoop loop;
    MainLoopBinding mainBinding { loop };
};

} // namespace tarnwick::test
