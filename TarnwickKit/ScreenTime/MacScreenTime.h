#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDatabase.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDay.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class Clock;
class Queue;

// What the screen-time reader reaches outside itself; `system()` wires this machine's.
struct MacScreenTimeEnvironment
{
    using RecordReader = std::function<std::optional<std::vector<MacScreenTimeRecord>>(
        const std::filesystem::path &database, double from, double to, const Clock &clock)>;

    std::filesystem::path database;
    const Clock *clock = nullptr;
    std::shared_ptr<Queue> dayQueue; // day summaries
    std::shared_ptr<Queue> recordsQueue; // records and stream counts
    // The calendar of a read: the user's time zone and settings at the call.
    std::function<IcuCalendar()> calendar;
    RecordReader readRecords = MacScreenTimeDatabase::readRecords;
    // Opens the desktop's settings in place of a privacy pane.
    CalendarAgenda::Workspace workspace;
    // Never counted besides the fixed exclusions: the running application, when it has an id.
    std::optional<std::string> runningBundleID;

    static MacScreenTimeEnvironment system();
};

// The kit's screen-time reader: day summaries remembered for 30 seconds, records, stream counts,
// the access test remembered for 5 seconds, and links to the desktop's privacy settings. Reads run
// on serial background queues; every result is handed to its caller on the main queue. Callable
// from any thread.
class MacScreenTime : public std::enable_shared_from_this<MacScreenTime>
{
public:
    static constexpr double cacheLifetime = 30;
    static constexpr double accessLifetime = 5;
    static constexpr int recentDayLimit = 28;
    static constexpr std::string_view dayQueueLabel = "app.hollowmarsh.kit.screen-time";
    static constexpr std::string_view recordsQueueLabel = "app.hollowmarsh.kit.screen-time.records";
    // The desktop entry of the desktop's settings, which holds its privacy pages.
    static constexpr std::string_view desktopSettings = "org.gnome.Settings";

    template<typename Value> using Completion = std::function<void(std::optional<Value>)>;

    // The process's reader over the user's home folder, made on first use and kept.
    static MacScreenTime &shared();
    static std::shared_ptr<MacScreenTime> make(MacScreenTimeEnvironment environment);

    const std::filesystem::path &databasePath() const { return m_environment.database; }
    const std::set<std::string> &excludedBundleIDs() const { return m_excluded; }

    // The current access, reusing an answer younger than 5 seconds.
    MacScreenTimeAccess access();
    // Forgets every summary and the access answer.
    void clearCache();

    // The summary of the day holding the moment; none when the database cannot be read.
    void summary(Date moment, Completion<MacScreenTimeDay> done);
    void today(Completion<MacScreenTimeDay> done);
    // The last `count` days (1 to 28), oldest first and today last.
    void recentDays(int count, Completion<std::vector<MacScreenTimeDay>> done);
    // The records overlapping the window, as stored; none without access or a readable database.
    void records(Date from, Date to, Completion<std::vector<MacScreenTimeRecord>> done);
    void streamCounts(Completion<std::vector<MacKnowledgeStream>> done);

    // Both open the desktop's settings; where it has none, nothing happens.
    void openFullDiskAccessSettings() const;
    void openScreenTimeSettings() const;

private:
    struct CachedDay
    {
        MacScreenTimeDay summary;
        Date readAt;
    };
    struct CachedAccess
    {
        MacScreenTimeAccess value;
        Date checkedAt;
    };

    explicit MacScreenTime(MacScreenTimeEnvironment environment);

    std::optional<MacScreenTimeDay> cachedSummary(Date dayStart, Date now) const;
    std::optional<std::vector<MacScreenTimeDay>> cachedSummaries(
        const std::vector<Date> &dayStarts, Date now) const;
    void store(const MacScreenTimeDay &day, Date now);
    void storeAccess(MacScreenTimeAccess value, Date now);
    // Runs on the day queue.
    std::optional<std::vector<MacScreenTimeDay>> days(
        const std::vector<Date> &dayStarts, const IcuCalendar &calendar);
    std::optional<std::vector<MacScreenTimeDay>> readDays(
        const std::vector<Date> &dayStarts, Date now, const IcuCalendar &calendar) const;
    void requestDays(std::vector<Date> dayStarts, IcuCalendar calendar,
        Completion<std::vector<MacScreenTimeDay>> done);
    void openDesktopSettings() const;

    MacScreenTimeEnvironment m_environment;
    std::set<std::string> m_excluded;
    mutable std::mutex m_lock; // guards the two caches below
    std::map<double, CachedDay> m_summaries; // by day start, seconds since 1970
    std::optional<CachedAccess> m_access;
};

} // namespace tarnwick
