/*
 * Opens the countdown document in start() and closes it in stop(); in between, add() and remove()
 * change the document and leave the state to its subscription. add() draws its outcome from two
 * answers, what the store decided and whether the write was saved.
 */
#include <TarnwickBarCore/Everyday/BarCountdownEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>

namespace tarnwick {

void BarCountdownEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    m_document = std::make_unique<SharedDocument<SharedCountdowns>>(
        std::string(SharedCountdowns::documentName), SharedCountdowns(), SharedCountdowns::migrated);
    std::weak_ptr<BarEveryday> weakHub = hub;
    m_watch = m_document->subscribe([weakHub](const SharedCountdowns &value) {
        if (const auto owner = weakHub.lock())
            owner->update([&](BarEverydayState &state) { state.countdowns = value.countdowns; });
    });
}

void BarCountdownEngine::stop()
{
    m_watch.cancel();
    m_document.reset();
}

BarCountdownEngine::AddOutcome BarCountdownEngine::add(
    const BarCountdownDraft &draft, const Clock &clock, const IcuCalendar &calendar)
{
    if (!m_document)
        return AddOutcome::notSaved;
    // Made once, so a change the document keeps and runs again puts the same countdown.
    const auto countdown
        = SharedCountdown::make(draft.title, draft.day, clock.now(), draft.yearly, calendar, clock);
    // Shared with the change, which may run again after add() has returned and would then write to
    // a dead local. It stays empty if the change has not run, and the write result alone decides.
    const auto put = std::make_shared<std::optional<SharedCountdowns::PutOutcome>>();
    const auto written = m_document->update(
        [countdown, put](SharedCountdowns &value) { *put = value.put(countdown); });
    // Checked before the write result, so a refused countdown reads as full even if nothing was
    // saved.
    if (*put == SharedCountdowns::PutOutcome::refusedFull)
        return AddOutcome::full;
    return isSaved(written) ? AddOutcome::added : AddOutcome::notSaved;
}

bool BarCountdownEngine::remove(const UUID &id)
{
    if (!m_document)
        return false;
    return isSaved(m_document->update([id](SharedCountdowns &value) { value.remove(id); }));
}

std::shared_ptr<BarCountdownEngine> BarCountdownEngine::of(const BarEveryday &hub)
{
    const auto entry = hub.engines().find(BarModuleID::countdown);
    if (entry == hub.engines().end())
        return nullptr;
    // Also null when the entry is another engine, such as the BarClockOnlyEngine the hub puts in
    // when its maker gives none.
    return std::dynamic_pointer_cast<BarCountdownEngine>(entry->second);
}

} // namespace tarnwick
