#pragma once

#include <cstddef>
#include <string>

namespace tarnwick::bench {

// About 1 MB of prose in lines of ordinary length: the note the panels' benchmarks open.
inline std::string longNote()
{
    constexpr std::size_t noteBytes = 1 << 20;
    const std::string line = "A line of an ordinary note, long enough to wrap once in the panel's editor.\n";
    std::string text = "Shopping and plans\n";
    while (text.size() < noteBytes)
        text += line;
    return text;
}

} // namespace tarnwick::bench
