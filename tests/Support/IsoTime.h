#pragma once

#include <ctime>
#include <string>

namespace tarnwick::test {

// An instant as the tools' logs write it: "2026-12-13T15:04:05Z", whole seconds, UTC.
inline std::string isoTime(double seconds)
{
    const std::time_t whole = std::time_t(seconds);
    std::tm parts {};
    gmtime_r(&whole, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace tarnwick::test
