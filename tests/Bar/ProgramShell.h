#pragma once

// For the suites that run the built program under a private display: what the shell offers.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnwick::test {

inline bool hasTool(const std::string &name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What the command writes to its standard output; empty when it cannot be started.
inline std::string output(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    std::array<char, 4096> buffer {};
    while (const auto count = fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), count);
    pclose(pipe);
    return text;
}

} // namespace tarnwick::test
