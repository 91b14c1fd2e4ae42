#pragma once

#include <TarnwickKit/Calendar/AgendaMonitor.h>
#include <TarnwickKit/Foundation/KitDefaults.h>
#include <TarnwickPlatform/Calendar/CalendarApplications.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The kit's one shared source of the user's calendar events: eight days from the start of
// today, read while some client holds a demand key (see AgendaMonitor), with the access state.
// It also asks for access, opens events, the calendar application and meeting links, and in
// demo mode shows a fixed list instead of the store. Main thread only.
class CalendarAgenda : public std::enable_shared_from_this<CalendarAgenda>
{
public:
    static constexpr std::int64_t dayCount = 8;
    static constexpr double stopDelay = AgendaMonitor::stopDelay;
    static constexpr std::string_view queueLabel = "app.hollowmarsh.kit.calendar-agenda";

    // How links and applications are opened.
    struct Workspace
    {
        // Opens the URL; the completion runs on the main queue with whether it was opened.
        std::function<void(std::string url, std::function<void(bool opened)> completion)> openURL;
        // Opens the application with the desktop entry id; false when none is installed.
        std::function<bool(std::string_view desktopEntry)> openApplication;
        // The desktop's calendar program, when it has one.
        std::function<std::optional<DesktopApplication>()> calendarApplication;
        // Starts the application's program with the arguments; false when it is not found.
        std::function<bool(const DesktopApplication &application, std::vector<std::string> arguments)>
            runApplication;

        // The desktop's URL handler and applications.
        static Workspace system();
    };

    // The process's agenda, made on first use and kept.
    static CalendarAgenda &shared();
    static std::shared_ptr<CalendarAgenda> make(
        AgendaMonitorEnvironment environment, Workspace workspace);

    AgendaAccess access() const { return m_monitor->access(); }
    const std::vector<AgendaEvent> &events() const { return m_monitor->events(); }
    bool isCut() const { return m_monitor->isCut(); }
    bool hasRead() const { return m_monitor->hasRead(); }
    bool isRunning() const { return m_monitor->isRunning(); }
    double demoClockOffset() const { return m_demoClockOffset.value(); }
    const std::set<std::string> &demands() const { return m_monitor->demands(); }

    // Each handler gets the current value at once, then every value set.
    [[nodiscard]] Subscription subscribeToAccess(Published<AgendaAccess>::Handler handler);
    [[nodiscard]] Subscription subscribeToEvents(
        Published<std::vector<AgendaEvent>>::Handler handler);
    [[nodiscard]] Subscription subscribeToIsCut(Published<bool>::Handler handler);
    [[nodiscard]] Subscription subscribeToHasRead(Published<bool>::Handler handler);
    [[nodiscard]] Subscription subscribeToIsRunning(Published<bool>::Handler handler);
    [[nodiscard]] Subscription subscribeToDemoClockOffset(Published<double>::Handler handler);

    void setDemand(const std::string &key, bool wants);

    // Asks the user for full access, then publishes the access afresh and re-reads.
    void requestAccess();
    // The desktop keeps no per-program permission for calendars: what it has instead is its
    // calendar program, which is opened.
    void openPrivacySettings() const;
    // Shows the event in the desktop's calendar program where the program takes an event (GNOME
    // Calendar, Evolution), else opens the program.
    void open(const AgendaEvent &event) const;
    void openCalendarApp() const;
    void joinCall(const AgendaEvent &event) const;

    const std::optional<std::vector<AgendaEvent>> &demo() const { return m_demo; }
    bool isDemo() const { return m_demo.has_value(); }
    // Every assignment, also of the same list, applies the demo rule.
    void setDemo(std::optional<std::vector<AgendaEvent>> demo);
    void setDemoClockOffset(double seconds) { m_demoClockOffset.setIfChanged(seconds); }
    // The agenda's time for a real moment: shifted by the offset in demo mode.
    Date clock(Date moment) const;

private:
    CalendarAgenda(AgendaMonitorEnvironment environment, Workspace workspace);

    std::shared_ptr<AgendaMonitor> m_monitor;
    Workspace m_workspace;
    std::optional<std::vector<AgendaEvent>> m_demo;
    Published<double> m_demoClockOffset { KitDefaults::Calendar::agendaDemoClockOffset };
};

// A view's demand on the agenda: registers under its own "view." key while the view is on
// screen and active.
class CalendarAgendaDemand
{
public:
    explicit CalendarAgendaDemand(bool active, std::shared_ptr<CalendarAgenda> agenda = nullptr);

    const std::string &key() const { return m_key; }
    void viewAppeared();
    void viewDisappeared();
    void setActive(bool active);

private:
    CalendarAgenda &agenda() const;

    bool m_active;
    std::shared_ptr<CalendarAgenda> m_agenda;
    std::string m_key;
    bool m_onScreen = false;
};

} // namespace tarnwick
