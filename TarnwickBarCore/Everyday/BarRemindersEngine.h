#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class BarEveryday;

// While the module is wanted, reads the incomplete reminders due up to the end of today and
// writes the permission and the reminders into the state. A read that a newer one or the stop
// has overtaken is dropped.
class BarRemindersEngine final : public BarEverydayEngine,
                                 public std::enable_shared_from_this<BarRemindersEngine>
{
public:
    struct Setup
    {
        std::shared_ptr<BarRemindersAccess> access;
        const Clock *clock = &Clock::system();
        // The user's current calendar, in the current time zone.
        std::function<IcuCalendar()> calendar = [] { return IcuCalendar(); };
    };

    // What became of ticking a reminder off.
    enum class Completion {
        completed,
        // The store no longer has it: nothing changes.
        notFound,
        // The store did not keep it: it stays listed.
        notSaved,
    };

    // Over the shared access object, the system clock and the current calendar.
    BarRemindersEngine();
    explicit BarRemindersEngine(Setup setup);

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;
    void dayChanged() override { reload(); }

    void reload();
    // Marks the reminder completed in the store; only once it is saved does it leave the list.
    Completion complete(const std::string &id);

    // A stored reminder as the item and the panel show it.
    static BarReminder reminder(const EventStoreReminder &stored, const IcuCalendar &calendar);
    static std::optional<Date> dueDate(
        const ReminderDueComponents &components, const IcuCalendar &calendar);

private:
    void accessDelivered(AgendaAccess access);
    void apply(std::vector<BarReminder> reminders, std::int64_t generation);

    Setup m_setup;
    std::weak_ptr<BarEveryday> m_hub;
    Subscription m_changed;
    Subscription m_accessWatch;
    std::int64_t m_generation = 0;
};

} // namespace tarnwick
