#pragma once

#include <Support/VirtualTime.h>

#include <TarnwickKit/GitHub/GitHubMonitorEnvironment.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::test {

// A GitHub monitor's machine in virtual time: background reads wait until the test lands them,
// and opened addresses are recorded.
class GitHubMonitorTest : public VirtualTimeTest
{
protected:
    GitHubMonitorEnvironment environment()
    {
        return {
            [this](std::function<void()> work) { pending.push_back(std::move(work)); },
            [this](const std::string &address) { opened.push_back(address); },
            &activity,
            &clock(),
        };
    }

    // Runs the reads under way and applies their readings on the main queue.
    void land()
    {
        auto works = std::move(pending);
        pending.clear();
        for (auto &work : works)
            work();
        loop.runUntilIdle();
    }

    TarnwickActivity activity { nullptr };
    std::vector<std::function<void()>> pending;
    std::vector<std::string> opened;
    int reads = 0;
};

} // namespace tarnwick::test
