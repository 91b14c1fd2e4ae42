#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>

#include <memory>

namespace tarnwick {

class BarEveryday;

// What the everyday hub drives in every engine: started once when its module becomes wanted,
// told of option and day changes while it stays wanted, stopped once when it is dropped. An
// engine holds the hub only weakly and changes the state only through the hub's update().
class BarEverydayEngine
{
public:
    virtual ~BarEverydayEngine() = default;

    virtual void start(const std::shared_ptr<BarEveryday> &hub) = 0;
    virtual void stop() = 0;
    virtual void optionsChanged(const BarEverydayOptions &) { }
    virtual void dayChanged() { }
};

// The engine of date and sun and moon: their texts come from the state, the options and the
// hub's clock, so it does nothing.
class BarClockOnlyEngine final : public BarEverydayEngine
{
public:
    void start(const std::shared_ptr<BarEveryday> &) override { }
    void stop() override { }
};

} // namespace tarnwick
