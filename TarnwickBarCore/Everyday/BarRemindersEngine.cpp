/*
 * Mirrors the reminders permission and the incomplete reminders into the hub's state. start()
 * watches both the access object and the store, and either one leads to reload(), which fetches,
 * converts on the store's thread and returns to the main thread in apply(). A generation number
 * shared by reload(), apply() and stop() decides whether a result still counts. complete() goes
 * the other way: it saves to the store first and then takes the item out of the state itself.
 */
#include <TarnwickBarCore/Everyday/BarRemindersEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarnwick {

namespace {

constexpr std::string_view untitled = "Reminder";
constexpr std::string_view defaultList = "Reminders";
// A wall-clock time moves by at most this much across a daylight-saving change.
constexpr std::int64_t largestClockShift = 120;

} // namespace

BarRemindersEngine::BarRemindersEngine()
    : BarRemindersEngine(Setup { BarRemindersAccess::shared().shared_from_this() })
{
}

BarRemindersEngine::BarRemindersEngine(Setup setup)
    : m_setup(std::move(setup))
{
}

void BarRemindersEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    m_hub = hub;
    BarRemindersAccess &access = *m_setup.access;
    // Refreshed before subscribing, so a change found here does not reach the new handler; the
    // direct accessDelivered() call at the end passes the value on instead.
    access.refresh();
    std::weak_ptr<BarRemindersEngine> weak = weak_from_this();
    // The handlers hold the engine weakly, so neither subscription keeps it alive.
    m_accessWatch = access.subscribeToAccess([weak](AgendaAccess delivered) {
        if (const auto engine = weak.lock())
            engine->accessDelivered(delivered);
    });
    m_changed = access.store()->observeChanges([weak] {
        if (const auto engine = weak.lock())
            engine->reload();
    });
    accessDelivered(access.access());
}

void BarRemindersEngine::accessDelivered(AgendaAccess access)
{
    if (const auto hub = m_hub.lock())
        hub->update([access](BarEverydayState &state) { state.remindersAccess = access; });
    reload();
}

void BarRemindersEngine::stop()
{
    m_accessWatch = {};
    m_changed = {};
    // A fetch still under way carries the old number, so apply() drops its result after the stop.
    ++m_generation;
}

void BarRemindersEngine::reload()
{
    ReminderStore &store = *m_setup.access->store();
    if (store.authorizationStatus() != EventAuthorizationStatus::fullAccess) {
        if (const auto hub = m_hub.lock())
            hub->update([](BarEverydayState &state) { state.reminders.clear(); });
        return;
    }
    // If read 4 is still out when a store change starts read 5, the result of 4 no longer matches
    // and is dropped, whichever of the two finishes first.
    const std::int64_t generation = ++m_generation;
    const IcuCalendar calendar = m_setup.calendar();
    const Date now = m_setup.clock->now();
    // The bound is the start of tomorrow: at 15:00 on a Tuesday it is 00:00 on Wednesday. Adding a
    // calendar day instead of 86400 seconds keeps that right on days of 23 or 25 hours; the fixed
    // length only serves when the calendar gives no answer.
    const Date end = calendar.adding(CalendarUnit::day, 1, calendar.startOfDay(now))
                         .value_or(now.adding(86400));
    std::weak_ptr<BarRemindersEngine> weak = weak_from_this();
    // The store completes on a thread of its own: convert there, apply on the main thread.
    store.fetchIncompleteReminders(
        end, [weak, generation, calendar](std::optional<ReminderStore::Reminders> found) {
            // A store that did not answer leaves the reminders last read as they are.
            if (!found)
                return;
            std::vector<BarReminder> reminders;
            reminders.reserve(found->size());
            for (const auto &stored : *found)
                reminders.push_back(reminder(stored, calendar));
            // The lambda is mutable so that the converted list can be moved on into apply()
            // instead of copied.
            Queue::main().async([weak, generation, reminders = std::move(reminders)]() mutable {
                if (const auto engine = weak.lock())
                    engine->apply(std::move(reminders), generation);
            });
        });
}

void BarRemindersEngine::apply(std::vector<BarReminder> reminders, std::int64_t generation)
{
    if (generation != m_generation)
        return;
    if (const auto hub = m_hub.lock())
        hub->update(
            [&reminders](BarEverydayState &state) { state.reminders = std::move(reminders); });
}

BarRemindersEngine::Completion BarRemindersEngine::complete(const std::string &id)
{
    ReminderStore &store = *m_setup.access->store();
    auto stored = store.reminder(id);
    if (!stored)
        return Completion::notFound;
    stored->completed = true;
    // Returning before the hub is touched keeps an unsaved reminder on the list.
    if (!store.save(*stored))
        return Completion::notSaved;
    // Takes the item out at once, without waiting for a reload; if a reload has already removed
    // it, nothing is erased.
    if (const auto hub = m_hub.lock())
        hub->update([&id](BarEverydayState &state) {
            std::erase_if(
                state.reminders, [&id](const BarReminder &kept) { return kept.id == id; });
        });
    return Completion::completed;
}

// Gives the day alone when no hour is set, and nothing when the calendar cannot form the day.
// Otherwise it counts the minutes from the start of the day and then corrects by what the clock
// reads there.
std::optional<Date> BarRemindersEngine::dueDate(
    const ReminderDueComponents &components, const IcuCalendar &calendar)
{
    const auto day = calendar.date(components.year, components.month, components.day);
    if (!day || !components.hour)
        return day;
    const std::int64_t wanted = *components.hour * 60 + components.minute;
    const Date guess = day->adding(static_cast<double>(wanted) * 60);
    // Across a daylight-saving change the guess is off by the shift: move it onto the wall time.
    const CalendarFields fields = calendar.fields(guess);
    // For 09:30, wanted is 570. If clocks went forward an hour that night, the guess reads 10:30,
    // or 630, so the shift is -60 and the result moves back to 09:30. If they went back, the guess
    // reads 08:30 and the shift is +60.
    const std::int64_t shift = wanted - (fields.hour * 60 + fields.minute);
    if (shift == 0 || std::abs(shift) > largestClockShift)
        return guess;
    return guess.adding(static_cast<double>(shift) * 60);
}

BarReminder BarRemindersEngine::reminder(
    const EventStoreReminder &stored, const IcuCalendar &calendar)
{
    BarReminder made;
    made.id = stored.calendarItemIdentifier;
    // Only a missing title gets the fallback; an empty one stays empty.
    made.title = stored.title.value_or(std::string(untitled));
    if (stored.dueDateComponents) {
        made.due = dueDate(*stored.dueDateComponents, calendar);
        // Tells a reminder due at 00:00 from one due on the day as a whole, which the date alone
        // does not show.
        made.hasTime = stored.dueDateComponents->hour.has_value();
    }
    made.listTitle = stored.calendar ? stored.calendar->title : std::string(defaultList);
    made.listColor = stored.calendar ? AgendaColor::from(stored.calendar->color) : std::nullopt;
    made.isCompleted = stored.completed;
    return made;
}

} // namespace tarnwick
