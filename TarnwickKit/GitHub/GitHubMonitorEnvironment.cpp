/*
 * Builds the live environment: each piece of background work gets its own detached thread, which
 * nothing joins, and the activity monitor and clock are borrowed pointers.
 */
#include <TarnwickKit/GitHub/GitHubMonitorEnvironment.h>

#include <TarnwickKit/GitHub/GitHubWeb.h>

#include <thread>

namespace tarnwick {

GitHubMonitorEnvironment GitHubMonitorEnvironment::system()
{
    return {
        [](std::function<void()> work) { std::thread(std::move(work)).detach(); },
        [](const std::string &address) { GitHubWeb::openInBrowser(address); },
        &TarnwickActivity::shared(),
        &Clock::system(),
    };
}

} // namespace tarnwick
