#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <memory>
#include <string>

namespace tarnwick {

// What the add form hands over: the name as typed, the day picked and the "Every year" box.
struct BarCountdownDraft
{
    std::string title;
    Date day;
    bool yearly = false;
};

// The countdown module's engine: keeps the shared "countdowns" document open while the module is
// wanted and copies its countdowns into the day state. The views change countdowns only through
// it; each change comes back into the state through the document's subscription.
class BarCountdownEngine final : public BarEverydayEngine
{
public:
    // What became of an added countdown, so the form can keep the name and say why.
    enum class AddOutcome {
        added,
        // Fifty are stored already: the store refuses a new one.
        full,
        // The shared file could not be locked or written, or no document is open.
        notSaved,
    };

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;

    // None before start and after stop.
    SharedDocument<SharedCountdowns> *document() const { return m_document.get(); }

    AddOutcome add(const BarCountdownDraft &draft, const Clock &clock, const IcuCalendar &calendar);
    // Removes every countdown with the id; false when nothing open could be changed.
    bool remove(const UUID &id);

    // The hub's countdown engine while one runs.
    static std::shared_ptr<BarCountdownEngine> of(const BarEveryday &hub);

private:
    std::unique_ptr<SharedDocument<SharedCountdowns>> m_document;
    Subscription m_watch;
};

} // namespace tarnwick
