/*
 * Works out from the wanted modules and the state when the clock alone next changes an item, and
 * whether a stopwatch needs a tick each second; both functions only answer for the values passed
 * in, so the caller has to ask again once those change.
 */
#include <TarnwickBarCore/Everyday/BarEverydayClockTicks.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <algorithm>
#include <vector>

namespace tarnwick::BarEverydayTicks {

namespace {

bool wantsAny(const std::set<BarModuleID> &wanted, std::initializer_list<BarModuleID> ids)
{
    return std::ranges::any_of(ids, [&](BarModuleID id) { return wanted.contains(id); });
}

} // namespace

std::optional<Date> nextChange(const std::set<BarModuleID> &wanted, const BarEverydayState &state,
    Date now, const IcuCalendar &calendar)
{
    std::vector<Date> candidates;
    if (wantsAny(wanted, { BarModuleID::date, BarModuleID::countdown, BarModuleID::reminders }))
        candidates.push_back(BarDateText::nextMidnight(now, calendar));
    if (wanted.contains(BarModuleID::sunMoon)) {
        // At 15:00 a sunset at 20:10 comes before midnight and wins. Without a sun change,
        // midnight alone can still be a candidate.
        if (const auto sun = BarSunMoonText::nextChange(now, state.place, calendar))
            candidates.push_back(*sun);
    }
    if (candidates.empty())
        return std::nullopt;
    // The minimum of an empty range is undefined, so the empty case has to return first.
    return std::ranges::min(candidates);
}

bool needsSeconds(const std::set<BarModuleID> &wanted, const BarEverydayState &state)
{
    return wanted.contains(BarModuleID::stopwatch) && state.stopwatch
        && state.stopwatch->isRunning();
}

} // namespace tarnwick::BarEverydayTicks
