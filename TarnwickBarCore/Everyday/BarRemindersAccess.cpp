/*
 * Keeps the reminder store's authorization status, translated into an access value, where others
 * can read it or subscribe to it, and asks for the permission while it is still undecided. After
 * construction the kept value changes only in refresh(), and a permission answer is routed there
 * too.
 */
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>

#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Calendar/CalendarApplications.h>
#include <TarnwickPlatform/Desktop/DesktopOpener.h>
#include <TarnwickPlatform/Runtime/Queue.h>

namespace tarnwick {

BarRemindersAccess &BarRemindersAccess::shared()
{
    // The static shared pointer keeps the object alive for the rest of the process, so
    // shared_from_this() works on the returned reference.
    static const auto access = make(ReminderStore::system(), [] {
        const auto program = CalendarApplications::forTasks();
        const auto entry = program ? AppPresence::installedLocation(program->identifier) : std::nullopt;
        if (entry)
            DesktopOpener::shared().launchDesktopEntry(*entry);
    });
    return *access;
}

std::shared_ptr<BarRemindersAccess> BarRemindersAccess::make(
    std::shared_ptr<ReminderStore> store, OpenTaskProgram openTaskProgram)
{
    // The constructor is private, out of reach of std::make_shared. Ownership by a shared_ptr is
    // what lets request() use weak_from_this().
    return std::shared_ptr<BarRemindersAccess>(
        new BarRemindersAccess(std::move(store), std::move(openTaskProgram)));
}

BarRemindersAccess::BarRemindersAccess(
    std::shared_ptr<ReminderStore> store, OpenTaskProgram openTaskProgram)
    : m_store(std::move(store))
    , m_openTaskProgram(std::move(openTaskProgram))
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
    // Branches on a status read now, not on the kept value, which may be out of date.
    switch (m_store->authorizationStatus()) {
    case EventAuthorizationStatus::fullAccess:
        refresh();
        return;
    case EventAuthorizationStatus::notDetermined: {
        std::weak_ptr<BarRemindersAccess> weak = weak_from_this();
        // Whatever the answer, and with or without an error, the status tells what it was.
        m_store->requestFullAccess([weak](bool) {
            // Hops to the main queue because the access value is main thread only; the weak
            // pointer lets the object go before the answer comes.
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
    // Calling an empty std::function throws, so without an opener this does nothing.
    if (m_openTaskProgram)
        m_openTaskProgram();
}

} // namespace tarnwick
