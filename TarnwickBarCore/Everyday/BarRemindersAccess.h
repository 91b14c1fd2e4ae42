#pragma once

#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickPlatform/Calendar/EventStore.h>
#include <TarnwickPlatform/Calendar/ReminderStore.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The one object that knows, and asks for, the permission to read reminders; it also holds the
// store every reader of reminders goes through. Main thread only.
class BarRemindersAccess : public std::enable_shared_from_this<BarRemindersAccess>
{
public:
    // Opens the desktop's task list program: the one place where the desktop's task lists are
    // managed, since it keeps no per-program permission for them.
    using OpenTaskProgram = std::function<void()>;

    // Made on first use over this system's store. Nothing opens from it: without the calendar
    // service, the only reason access is refused here, no program can turn it on.
    static BarRemindersAccess &shared();
    static std::shared_ptr<BarRemindersAccess> make(
        std::shared_ptr<ReminderStore> store, OpenTaskProgram openTaskProgram);

    // Never `unknown`.
    AgendaAccess access() const { return m_access.value(); }
    // Handlers get each change, already in place.
    [[nodiscard]] Subscription subscribeToAccess(Published<AgendaAccess>::Handler handler);
    const std::shared_ptr<ReminderStore> &store() const { return m_store; }

    // Reads the permission again; publishes only a changed one.
    void refresh();
    // Asks once; once answered, reads the permission again. Already refused: the privacy
    // settings open instead.
    void request();
    void openPrivacySettings() const;

private:
    BarRemindersAccess(std::shared_ptr<ReminderStore> store, OpenTaskProgram openTaskProgram);

    std::shared_ptr<ReminderStore> m_store;
    OpenTaskProgram m_openTaskProgram;
    Published<AgendaAccess> m_access;
};

} // namespace tarnwick
