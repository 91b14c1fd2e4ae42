#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickKit/Documents/RecentColours.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickPlatform/Desktop/DesktopPortalColourPicker.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

class BarEveryday;

// The colours module's engine: mirrors the shared recent colours into the state, runs a pick
// with the desktop's colour picker, and records what was picked. Main thread only.
class BarColoursEngine final : public BarEverydayEngine,
                               public std::enable_shared_from_this<BarColoursEngine>
{
public:
    // A picker that has not answered by then is closed and the pick given up, silently.
    static constexpr double answerTimeLimit = 30;

    struct Services
    {
        ColourPicker *picker = nullptr;
        std::function<void(const std::string &)> copyText;
        std::function<void()> beep;
        // Shows on screen, under the item, why a pick did nothing: the desktop has no colour
        // picker. False when it could not be shown.
        std::function<bool()> sayPickerMissing;
    };

    // Where a pick was asked for, and so where a pick that found no picker says why: under the
    // item, or on the settings page, which shows `colourPickUnavailable` itself.
    enum class PickFrom { item, settings };

    explicit BarColoursEngine(Services services);

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;
    // Starts a pick unless one is under way.
    void pick(PickFrom from = PickFrom::item);
    // Puts a colour at the front of the shared list and, with `copy`, on the clipboard; a text
    // that is no colour changes nothing.
    void record(std::string_view hex, bool copy);
    bool isPicking() const { return m_isPicking; }

private:
    void answered(const ColourPickAnswer &answer);
    void gaveUp();
    void setPickerMissing(bool missing);
    void tellPickerMissing();

    Services m_services;
    std::weak_ptr<BarEveryday> m_hub;
    std::unique_ptr<SharedDocument<SharedColors>> m_document;
    Subscription m_documentWatch;
    std::unique_ptr<ColourPicker::Pick> m_sampler;
    WorkItemHandle m_watchdog;
    bool m_isPicking = false;
    PickFrom m_pickFrom = PickFrom::item;
};

} // namespace tarnwick
