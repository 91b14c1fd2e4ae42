#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace tarnwick::test {

// Whether any child of this process is still unreaped (running or a zombie).
inline bool hasUnreapedChildren()
{
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The parent's id is the second field after the parenthesised command name.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 4 > line.size())
            continue;
        const auto rest = line.substr(close + 4);
        if (rest.substr(0, rest.find(' ')) == self)
            return true;
    }
    return false;
}

// A stream's children are reaped by threads of their own, which then post to the main queue:
// a test waits for that before its loop goes away.
inline void waitForStreamChildren()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hasUnreapedChildren() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace tarnwick::test
