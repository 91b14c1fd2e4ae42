/*
 * Implements PowerSources on top of public members: a test sets the values, which are returned as
 * they stand, and emits a signal to run the handlers subscribed to it. Setting a value announces
 * nothing by itself, so the test must emit afterwards if a reading should follow.
 */
#pragma once

#include <TarnwickPlatform/Power/PowerSources.h>
#include <TarnwickPlatform/Runtime/Signal.h>

namespace tarnwick::test {

// Power sources set up by the test; their change announcements are fired by hand.
class FakePowerSources final : public PowerSources
{
public:
    std::optional<PowerSourcesInfo> infoValue = PowerSourcesInfo {};
    std::optional<std::int64_t> watts;
    std::vector<PowerSourceDescription> accessories;
    bool lowPowerMode = false;
    bool canObserveSources = true;
    bool canObserveLowPowerMode = true;
    // Rises with each call of info, so a test can tell whether a new reading was taken.
    int infoReads = 0;
    Signal<> sourcesChanged;
    Signal<> lowPowerModeChanged;

    std::optional<PowerSourcesInfo> info() override
    {
        ++infoReads;
        return infoValue;
    }
    std::optional<std::int64_t> externalAdapterWatts() override { return watts; }
    std::vector<PowerSourceDescription> accessorySources() override { return accessories; }
    bool isLowPowerModeEnabled() override { return lowPowerMode; }
    std::optional<Subscription> observeSources(Handler handler) override
    {
        // Refuses before subscribing, so the signal gains no subscriber.
        if (!canObserveSources)
            return std::nullopt;
        return sourcesChanged.subscribe([handler] { handler(); });
    }
    std::optional<Subscription> observeLowPowerMode(Handler handler) override
    {
        if (!canObserveLowPowerMode)
            return std::nullopt;
        return lowPowerModeChanged.subscribe([handler] { handler(); });
    }
};

} // namespace tarnwick::test
