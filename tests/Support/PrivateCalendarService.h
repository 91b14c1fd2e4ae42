#pragma once

#include <Support/PrivateBus.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick::test {

// The desktop's real calendar service (evolution-data-server's source registry and calendar
// factory), started on demand by a private session bus of its own from the system's activation
// files, over calendars and task
// lists written into the current test's private HOME. Everything stops when this object goes.
// Add the sources first, then start.
class PrivateCalendarService
{
public:
    // Over the given home, which must be the process's HOME with its XDG folders inside.
    explicit PrivateCalendarService(std::filesystem::path home);
    ~PrivateCalendarService();
    PrivateCalendarService(const PrivateCalendarService &) = delete;
    PrivateCalendarService &operator=(const PrivateCalendarService &) = delete;

    // Why the service cannot run on this machine; empty when it can.
    static std::string missingReason();

    // A local calendar or task list with its iCalendar file.
    void addCalendar(const std::string &uid, const std::string &name, const std::string &color,
        const std::string &ics);
    void addTaskList(const std::string &uid, const std::string &name, const std::string &color,
        const std::string &ics);
    // A source of any kind, as the text of its key file.
    void addSource(const std::string &uid, const std::string &keyFile);
    std::filesystem::path calendarFile(const std::string &uid) const;
    std::filesystem::path taskListFile(const std::string &uid) const;

    // Starts the bus and exports it as the session bus; false when the bus did not start.
    bool start();
    // Kills the calendar factory as a crash would, and waits until it is gone; false when no
    // factory ran. The bus starts a new one on the next call for it.
    bool killCalendarFactory();
    // The same for the source registry, which the bus also starts again on demand.
    bool killSourceRegistry();
    // Ends the session bus under the running services, as a session's end does.
    void endBus();

private:
    bool killOwnerOf(const char *busName);
    void writeSource(const std::string &uid, const std::string &name, const std::string &section,
        const std::string &color);
    void stopServices();

    std::filesystem::path m_home;
    std::unique_ptr<PrivateBus> m_bus;
};

} // namespace tarnwick::test
