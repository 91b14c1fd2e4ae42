/*
 * Answers requests for app use by day, for raw usage records and for stream counts, reading a
 * database off the calling thread and delivering results on the main queue. Day requests try a
 * short-lived cache first; a miss goes to the day queue, where days tests access, reads the whole
 * span at once and stores each day's summary. Records and stream counts use a second queue and are
 * not cached. One lock guards the summaries and the remembered access answer, and it is not held
 * during database work.
 */
#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/ScreenTime/MacScreenTime.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <algorithm>

namespace tarnwick {

namespace {

// Whether an answer taken at `taken` still holds at `now`; a clock set back makes it stale.
bool isScreenTimeAnswerFresh(Date taken, Date now, double lifetime)
{
    // With a lifetime of 60 seconds, an answer taken at 100 holds at 159 and is stale at 160.
    return now >= taken && now.secondsSince(taken) < lifetime;
}

// Cache hits and refusals come through here as well as finished reads, so `done` is called on the
// main queue in every case.
template<typename Value>
void deliverScreenTimeResult(MacScreenTime::Completion<Value> done, std::optional<Value> result)
{
    Queue::main().async(
        [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

} // namespace

// The members not set here, readRecords and runningBundleID among them, keep what the struct gives
// them. Two queues let a day request go ahead while raw records are being read.
MacScreenTimeEnvironment MacScreenTimeEnvironment::system()
{
    MacScreenTimeEnvironment environment;
    environment.database = MacScreenTimeDatabase::path(XdgPaths::home());
    environment.clock = &Clock::system();
    environment.dayQueue = std::make_shared<SerialQueue>(std::string(MacScreenTime::dayQueueLabel));
    environment.recordsQueue
        = std::make_shared<SerialQueue>(std::string(MacScreenTime::recordsQueueLabel));
    environment.calendar = [] { return DayStamp::gregorian(); };
    environment.workspace = CalendarAgenda::Workspace::system();
    return environment;
}

MacScreenTime &MacScreenTime::shared()
{
    // Never released: queued reads may still refer to it while the process ends.
    static const auto *const reader
        = new std::shared_ptr<MacScreenTime>(make(MacScreenTimeEnvironment::system()));
    return **reader;
}

// Requests call shared_from_this, which works only on an object that a shared_ptr owns.
std::shared_ptr<MacScreenTime> MacScreenTime::make(MacScreenTimeEnvironment environment)
{
    return std::shared_ptr<MacScreenTime>(new MacScreenTime(std::move(environment)));
}

// The excluded set is completed here and no method below changes it, which is why readDays can use
// it without the lock.
MacScreenTime::MacScreenTime(MacScreenTimeEnvironment environment)
    : m_environment(std::move(environment))
    , m_excluded(MacScreenTimeDays::excludedBundleIDs())
{
    // When its id is known, the running app is left out of the summaries too.
    if (m_environment.runningBundleID)
        m_excluded.insert(*m_environment.runningBundleID);
}

// On a miss the database is tested on the calling thread. `now` is taken before the test, so the
// answer's age counts from the start of it.
MacScreenTimeAccess MacScreenTime::access()
{
    const Date now = m_environment.clock->now();
    {
        const std::lock_guard guard(m_lock);
        // A refusal is remembered as long as a grant, so newly given access may show only after
        // accessLifetime or a clearCache.
        if (m_access && isScreenTimeAnswerFresh(m_access->checkedAt, now, accessLifetime))
            return m_access->value;
    }
    // The file is tested outside the lock; of two callers that miss together the later store wins.
    const auto value = MacScreenTimeDatabase::testAccess(m_environment.database);
    storeAccess(value, now);
    return value;
}

void MacScreenTime::storeAccess(MacScreenTimeAccess value, Date now)
{
    const std::lock_guard guard(m_lock);
    m_access = CachedAccess { value, now };
}

// A read already under way is not stopped and may store its days after this returns.
void MacScreenTime::clearCache()
{
    const std::lock_guard guard(m_lock);
    m_summaries.clear();
    m_access.reset();
}

// The key is the exact number of seconds, so only the very same day start hits. A stale entry is
// passed over here and removed by the next store. The summary is copied out, so it can be used
// after the lock is released.
std::optional<MacScreenTimeDay> MacScreenTime::cachedSummary(Date dayStart, Date now) const
{
    const std::lock_guard guard(m_lock);
    const auto found = m_summaries.find(dayStart.secondsSince1970);
    if (found == m_summaries.end()
        || !isScreenTimeAnswerFresh(found->second.readAt, now, cacheLifetime))
        return std::nullopt;
    return found->second.summary;
}

// All or nothing: a single missing day gives none, and the caller reads the full list again. An
// empty list counts as a hit with no days.
std::optional<std::vector<MacScreenTimeDay>> MacScreenTime::cachedSummaries(
    const std::vector<Date> &dayStarts, Date now) const
{
    std::vector<MacScreenTimeDay> hits;
    for (const Date start : dayStarts) {
        auto hit = cachedSummary(start, now);
        if (!hit)
            return std::nullopt;
        hits.push_back(std::move(*hit));
    }
    return hits;
}

// Clearing out stale entries at each store keeps the map from growing with days no longer asked
// for.
void MacScreenTime::store(const MacScreenTimeDay &day, Date now)
{
    const std::lock_guard guard(m_lock);
    // An entry dated in the future stays until it is replaced or cleared.
    std::erase_if(m_summaries, [now](const auto &entry) {
        return !(now.secondsSince(entry.second.readAt) < cacheLifetime);
    });
    m_summaries.insert_or_assign(day.day.secondsSince1970, CachedDay { day, now });
}

// None means the read failed; an empty list means there was no window to read.
std::optional<std::vector<MacScreenTimeDay>> MacScreenTime::readDays(
    const std::vector<Date> &dayStarts, Date now, const IcuCalendar &calendar) const
{
    const auto windows = MacScreenTimeDays::windows(dayStarts, now, calendar);
    if (windows.empty())
        return std::vector<MacScreenTimeDay> {};
    Date from = windows.front().first;
    Date to = windows.front().second;
    // The windows need not be in order, so the span is their earliest start to their latest end.
    // For Monday and Wednesday the query covers Tuesday too, and each summary is given its own
    // window.
    for (const auto &[start, end] : windows) {
        from = std::min(from, start);
        to = std::max(to, end);
    }
    // One query serves every day.
    const auto records = m_environment.readRecords(m_environment.database, from.referenceSeconds(),
        std::max(from, to).referenceSeconds(), *m_environment.clock);
    if (!records)
        return std::nullopt;
    std::vector<MacScreenTimeDay> days;
    days.reserve(windows.size());
    for (const auto &[start, end] : windows)
        days.push_back(MacScreenTimeDays::summarize(
            *records, start.referenceSeconds(), end.referenceSeconds(), calendar, m_excluded));
    return days;
}

// Blocks while it reads, so requestDays runs it on the day queue.
std::optional<std::vector<MacScreenTimeDay>> MacScreenTime::days(
    const std::vector<Date> &dayStarts, const IcuCalendar &calendar)
{
    const Date now = m_environment.clock->now();
    if (auto hits = cachedSummaries(dayStarts, now))
        return hits;
    // Tests afresh instead of taking the remembered answer, then stores the result for access to
    // use.
    const auto access = MacScreenTimeDatabase::testAccess(m_environment.database);
    storeAccess(access, now);
    if (access != MacScreenTimeAccess::granted)
        return std::nullopt;
    auto read = readDays(dayStarts, now, calendar);
    // Each day is kept under the summary's own day value, so that has to equal the requested start
    // for a later hit. The time is the one taken before the read, and a failed read stores
    // nothing.
    if (read)
        for (const MacScreenTimeDay &day : *read)
            store(day, now);
    return read;
}

void MacScreenTime::requestDays(
    std::vector<Date> dayStarts, IcuCalendar calendar, Completion<std::vector<MacScreenTimeDay>> done)
{
    if (auto hits = cachedSummaries(dayStarts, m_environment.clock->now())) {
        deliverScreenTimeResult(std::move(done), std::move(hits));
        return;
    }
    // Holding `self` keeps the reader alive until the job has run. Since days looks in the cache
    // again, a second request for the same days waiting on this serial queue can use what the
    // first one stored.
    m_environment.dayQueue->async([self = shared_from_this(), dayStarts = std::move(dayStarts),
                                      calendar = std::move(calendar), done = std::move(done)] {
        deliverScreenTimeResult(done, self->days(dayStarts, calendar));
    });
}

void MacScreenTime::summary(Date moment, Completion<MacScreenTimeDay> done)
{
    IcuCalendar calendar = m_environment.calendar();
    const Date dayStart = calendar.startOfDay(moment);
    requestDays({ dayStart }, std::move(calendar),
        [done = std::move(done)](std::optional<std::vector<MacScreenTimeDay>> days) {
            // The list can be empty even after a successful read, when no window was made for the
            // day.
            if (!days || days->empty())
                done(std::nullopt);
            else
                done(std::move(days->front()));
        });
}

void MacScreenTime::today(Completion<MacScreenTimeDay> done)
{
    summary(m_environment.clock->now(), std::move(done));
}

// A count of 3 gives offsets -2, -1 and 0: oldest day first, today last. Counts below 1 become 1,
// and those above recentDayLimit become the limit.
void MacScreenTime::recentDays(int count, Completion<std::vector<MacScreenTimeDay>> done)
{
    IcuCalendar calendar = m_environment.calendar();
    const Date today = calendar.startOfDay(m_environment.clock->now());
    const int dayCount = std::clamp(count, 1, recentDayLimit);
    std::vector<Date> dayStarts;
    // Each date is brought back to its day's start because the cache matches exact starts. A date
    // the calendar cannot work out is left out, so the list may be shorter than the count.
    for (int offset = -(dayCount - 1); offset <= 0; ++offset)
        if (const auto date = calendar.adding(CalendarUnit::day, offset, today))
            dayStarts.push_back(calendar.startOfDay(*date));
    requestDays(std::move(dayStarts), std::move(calendar), std::move(done));
}

// Every call reads the database again once access is granted. Without access the result is none,
// which a caller can tell from an empty list.
void MacScreenTime::records(Date from, Date to, Completion<std::vector<MacScreenTimeRecord>> done)
{
    if (access() != MacScreenTimeAccess::granted) {
        deliverScreenTimeResult(std::move(done), std::optional<std::vector<MacScreenTimeRecord>>());
        return;
    }
    m_environment.recordsQueue->async([self = shared_from_this(), from, to, done = std::move(done)] {
        const auto &environment = self->m_environment;
        deliverScreenTimeResult(done,
            environment.readRecords(environment.database, from.referenceSeconds(),
                to.referenceSeconds(), *environment.clock));
    });
}

// Uses the same access check and queue as records, so the two kinds of read wait for each other.
void MacScreenTime::streamCounts(Completion<std::vector<MacKnowledgeStream>> done)
{
    if (access() != MacScreenTimeAccess::granted) {
        deliverScreenTimeResult(std::move(done), std::optional<std::vector<MacKnowledgeStream>>());
        return;
    }
    m_environment.recordsQueue->async([self = shared_from_this(), done = std::move(done)] {
        deliverScreenTimeResult(
            done, MacScreenTimeDatabase::readStreamCounts(self->m_environment.database));
    });
}

void MacScreenTime::openDesktopSettings() const
{
    // The workspace may come without a way to open applications; the request then does nothing.
    if (m_environment.workspace.openApplication)
        m_environment.workspace.openApplication(desktopSettings);
}

// This and the Screen Time request below both lead to the same desktop settings application.
void MacScreenTime::openFullDiskAccessSettings() const
{
    openDesktopSettings();
}

void MacScreenTime::openScreenTimeSettings() const
{
    openDesktopSettings();
}

} // namespace tarnwick
