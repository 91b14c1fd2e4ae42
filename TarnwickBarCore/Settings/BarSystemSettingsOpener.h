#pragma once

#include <functional>
#include <string>

namespace tarnwick {

// How this program opens the system's settings at an anchor, for the objects made on first use
// that cannot be handed it. The root sets it once at start-up; until then nothing opens.
class BarSystemSettingsOpener
{
public:
    using Open = std::function<void(const std::string &anchor)>;

    static void set(Open open);
    static void open(const std::string &anchor);
};

} // namespace tarnwick
