#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

namespace tarnwick {

// Where every reader of "now" gets the time, so tests can run in virtual time.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;

    static const Clock &system();
};

} // namespace tarnwick
