#pragma once

#include <TarnwickPlatform/Calendar/ReminderStore.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <memory>

namespace tarnwick {

class EvolutionDataServer;

// The desktop's own task lists, from evolution-data-server: incomplete tasks as reminders, and
// ticking one off changes that task alone. Access is full whenever the client libraries are
// there; whether the service answers is apart.
class EvolutionReminderStore final : public ReminderStore
{
public:
    explicit EvolutionReminderStore(std::shared_ptr<EvolutionDataServer> server);

    EventAuthorizationStatus authorizationStatus() const override;
    CalendarServiceState serviceState() const override;
    void requestFullAccess(std::function<void(bool granted)> completion) override;
    void fetchIncompleteReminders(
        Date end, std::function<void(std::optional<Reminders>)> completion) override;
    std::optional<EventStoreReminder> reminder(const std::string &calendarItemIdentifier) override;
    bool save(const EventStoreReminder &reminder) override;
    Subscription observeChanges(std::function<void()> handler) override;

private:
    std::shared_ptr<EvolutionDataServer> m_server;
    // Fetches wait for the service here, never on the caller's thread.
    SerialQueue m_fetches { "app.hollowmarsh.bar.reminders-fetch" };
};

} // namespace tarnwick
