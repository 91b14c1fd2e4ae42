#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>

#include <TarnwickBarCore/Settings/BarSystemSettingsOpener.h>
#include <TarnwickPlatform/Runtime/Queue.h>

namespace tarnwick {

std::shared_ptr<ReminderStore> ReminderStore::system()
{
    static const auto store = std::make_shared<UnavailableReminderStore>();
    return store;
}

EventAuthorizationStatus UnavailableReminderStore::authorizationStatus() const
{
    return EventAuthorizationStatus::notDetermined;
}

void UnavailableReminderStore::requestFullAccess(std::function<void(bool granted)> completion)
{
    completion(false);
}

void UnavailableReminderStore::fetchIncompleteReminders(
    Date, std::function<void(Reminders)> completion)
{
    completion({});
}

std::optional<EventStoreReminder> UnavailableReminderStore::reminder(const std::string &)
{
    return std::nullopt;
}

bool UnavailableReminderStore::save(const EventStoreReminder &)
{
    return false;
}

Subscription UnavailableReminderStore::observeChanges(std::function<void()>)
{
    return {};
}

BarRemindersAccess &BarRemindersAccess::shared()
{
    static const auto access = make(ReminderStore::system(), BarSystemSettingsOpener::open);
    return *access;
}

std::shared_ptr<BarRemindersAccess> BarRemindersAccess::make(
    std::shared_ptr<ReminderStore> store, OpenSystemSettings openSystemSettings)
{
    return std::shared_ptr<BarRemindersAccess>(
        new BarRemindersAccess(std::move(store), std::move(openSystemSettings)));
}

BarRemindersAccess::BarRemindersAccess(
    std::shared_ptr<ReminderStore> store, OpenSystemSettings openSystemSettings)
    : m_store(std::move(store))
    , m_openSystemSettings(std::move(openSystemSettings))
    , m_access(agendaAccessFor(m_store->authorizationStatus()))
{
}

Subscription BarRemindersAccess::subscribeToAccess(Published<AgendaAccess>::Handler handler)
{
    return m_access.subscribe(std::move(handler));
}

void BarRemindersAccess::refresh()
{
    m_access.setIfChanged(agendaAccessFor(m_store->authorizationStatus()));
}

void BarRemindersAccess::request()
{
    switch (m_store->authorizationStatus()) {
    case EventAuthorizationStatus::fullAccess:
        refresh();
        return;
    case EventAuthorizationStatus::notDetermined: {
        std::weak_ptr<BarRemindersAccess> weak = weak_from_this();
        // Whatever the answer, and with or without an error, the status tells what it was.
        m_store->requestFullAccess([weak](bool) {
            Queue::main().async([weak] {
                if (const auto access = weak.lock())
                    access->refresh();
            });
        });
        return;
    }
    default:
        openPrivacySettings();
    }
}

void BarRemindersAccess::openPrivacySettings() const
{
    if (m_openSystemSettings)
        m_openSystemSettings(std::string(privacyAnchor));
}

} // namespace tarnwick
