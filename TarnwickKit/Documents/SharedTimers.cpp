/*
 * Runs countdown timers that several apps share, both one by one and as a list. A running timer
 * stores its end date, not a ticking count, so time left, overtime and progress are worked out
 * from the date passed in. The phase decides which fields are set, and the methods that change a
 * timer report whether they did. Reading JSON fills gaps from the other fields and then drops
 * timers that are still invalid. Opening the document imports an app's older storage once,
 * remembered by the app's identifier, and the projection of future moments replays the same
 * claiming and clearing on a copy.
 */
#include <TarnwickKit/Documents/SharedTimers.h>

#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Files/UserDefaults.h>
#include <TarnwickPlatform/Support/JoinedText.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

namespace tarnwick {

namespace {

using JSON = nlohmann::json;

// After its end date, the moment an unowned finished timer next changes the list: it expires.
constexpr double expiryOffset = 3601;
constexpr std::string_view overtimePrefix = "+";
// The length of a Jetty timer widget that never stored one: 25 minutes.
constexpr std::int64_t defaultJettyDuration = 1500;
constexpr std::string_view orreryTimersKey = "timer.timers";
// Whole-second counts are clamped here so a corrupt date cannot overflow them.
constexpr double largestSeconds = 9.2e18;
// How late after its end a running program's tick finishes a timer.
constexpr double latestClaim = 1;

struct PhaseName
{
    SharedTimer::Phase phase;
    std::string_view text;
};

// Both directions of the conversion use this table. The texts are stored in documents, so a
// renamed one would no longer be recognised and readTimer would work out the phase from the dates.
constexpr PhaseName phaseNames[] = { { SharedTimer::Phase::running, "running" },
    { SharedTimer::Phase::paused, "paused" }, { SharedTimer::Phase::finished, "finished" } };

struct AppName
{
    SharedTimers::App app;
    std::string_view bundleIdentifier;
};

// importLegacy stores these identifiers in `imported`. Changing one would make the import run
// again on documents that list the old one.
constexpr AppName appNames[] = { { SharedTimers::App::jetty, "app.hollowmarsh.jetty" },
    { SharedTimers::App::orrery, "app.hollowmarsh.orrery" } };

std::int64_t clampedWhole(double seconds)
{
    // Negative counts become 0, and the upper bound lies just under 2^63 (about 9.22e18), so the
    // cast fits.
    return static_cast<std::int64_t>(std::clamp(seconds, 0.0, largestSeconds));
}

bool isPositiveFinite(double value)
{
    // NaN fails the first test and infinity the second.
    return value > 0 && std::isfinite(value);
}

template<typename Read> auto optionalField(const JSON &json, std::string_view key, Read read)
{
    const auto *field = SharedJSON::field(json, key);
    // A missing field gives the empty value of the reader's own result type, so callers handle
    // missing and unreadable fields alike.
    return field ? read(*field) : decltype(read(*field)) {};
}

// Gives up only without an object and an identifier. Other gaps are filled from related fields,
// and validTimers decides afterwards whether the result is usable.
std::optional<SharedTimer> readTimer(const JSON &json)
{
    const auto id = optionalField(json, "id", SharedJSON::uuid);
    if (!json.is_object() || !id)
        return std::nullopt;
    SharedTimer timer;
    timer.id = *id;
    timer.label = optionalField(json, "label", SharedJSON::string);
    timer.endDate = optionalField(json, "endDate", SharedJSON::date);
    timer.pausedRemaining = optionalField(json, "pausedRemaining", SharedJSON::number);
    timer.finishedAt = optionalField(json, "finishedAt", SharedJSON::date);
    timer.ownerWidget = optionalField(json, "ownerWidget", SharedJSON::uuid);
    timer.ringer = optionalField(json, "ringer", SharedJSON::string);
    const auto initial = optionalField(json, "initialDuration", SharedJSON::number);
    const auto duration = optionalField(json, "duration", SharedJSON::number);
    // Either length stands in for the other: a lone duration of 300 sets both to 300. With
    // neither, both are 0 and isValid refuses the timer.
    timer.initialDuration = initial.value_or(duration.value_or(0));
    timer.duration = duration.value_or(initial.value_or(0));
    const auto phaseText = optionalField(json, "phase", SharedJSON::string);
    // An unknown phase text is treated like a missing one.
    const auto phase = phaseText ? phaseFromString(*phaseText) : std::nullopt;
    if (phase) {
        timer.phase = *phase;
    } else if (!timer.endDate) {
        timer.phase = SharedTimer::Phase::paused;
    } else {
        timer.phase = timer.finishedAt ? SharedTimer::Phase::finished : SharedTimer::Phase::running;
        // A timer with an end date must not also hold a paused remainder, or isValid would drop
        // it.
        timer.pausedRemaining.reset();
    }
    const auto createdAt = optionalField(json, "createdAt", SharedJSON::date);
    if (createdAt)
        timer.createdAt = *createdAt;
    else
        timer.createdAt
            = timer.endDate ? timer.endDate->adding(-timer.duration) : SharedJSON::distantPast;
    return timer;
}

JSON encodedTimer(const SharedTimer &timer)
{
    // Absent optional values are left out of the object, which readTimer reads back as absent.
    JSON json = { { "id", timer.id.uuidString() }, { "initialDuration", timer.initialDuration },
        { "duration", timer.duration }, { "phase", toString(timer.phase) },
        { "createdAt", SharedJSON::dateValue(timer.createdAt) } };
    if (timer.label)
        json["label"] = *timer.label;
    if (timer.endDate)
        json["endDate"] = SharedJSON::dateValue(*timer.endDate);
    if (timer.pausedRemaining)
        json["pausedRemaining"] = *timer.pausedRemaining;
    if (timer.finishedAt)
        json["finishedAt"] = SharedJSON::dateValue(*timer.finishedAt);
    if (timer.ownerWidget)
        json["ownerWidget"] = timer.ownerWidget->uuidString();
    if (timer.ringer)
        json["ringer"] = *timer.ringer;
    return json;
}

// Reads the list of both the document and the older Orrery storage. `array` is null when the
// document has no such field.
std::vector<SharedTimer> validTimers(const JSON *array)
{
    auto timers = DayLenient::decodeArray(array, readTimer);
    std::erase_if(timers, [](const SharedTimer &timer) { return !timer.isValid(); });
    return timers;
}

// The display order's first rule: finished timers lead, then running, then paused.
int phaseRank(SharedTimer::Phase phase)
{
    switch (phase) {
    case SharedTimer::Phase::finished:
        return 0;
    case SharedTimer::Phase::running:
        return 1;
    case SharedTimer::Phase::paused:
        return 2;
    }
    return 2;
}

// Ascending key of the display order's second rule.
double urgency(const SharedTimer &timer)
{
    // Negated so the newest paused timer comes first: one created at 200 gives -200, ahead of
    // -100.
    if (timer.phase == SharedTimer::Phase::paused)
        return -timer.createdAt.secondsSince1970;
    // The earliest end comes first; a timer without an end goes last.
    return timer.endDate ? timer.endDate->secondsSince1970
                         : std::numeric_limits<double>::infinity();
}

// A key of a Jetty run: null and a value of the wrong type both read as absent.
template<typename Read> auto runKey(const JSON &run, const char *key, Read read)
{
    const auto found = run.find(key);
    return found == run.end() ? decltype(read(*found)) {} : read(*found);
}

std::vector<SharedTimer> jettyTimers(const std::string &bytes, Date now)
{
    std::vector<SharedTimer> timers;
    for (const auto &record : JettyWidgetRecord::recordsFromWidgetList(bytes)) {
        const auto run = record.options.find("run");
        if (record.kind != "timer" || run == record.options.end())
            continue;
        if (auto timer = SharedTimers::jettyTimer(run->second, record, now))
            timers.push_back(std::move(*timer));
    }
    return timers;
}

// The stored value is the bare list, with the same fields as the document's timers.
std::vector<SharedTimer> orreryTimers(const std::string &bytes, Date now)
{
    const auto json = SharedJSON::parse(bytes);
    if (!json)
        return {};
    auto timers = validTimers(&*json);
    // Timers that ended too long ago are dropped even if still marked running. One that ended more
    // recently stays, for claimFinished to finish.
    std::erase_if(timers, [&](const SharedTimer &timer) {
        return timer.phase != SharedTimer::Phase::paused && timer.endDate
            && now.secondsSince(*timer.endDate) > SharedTimers::maximumOvertime;
    });
    return timers;
}

} // namespace

std::string_view toString(SharedTimer::Phase phase)
{
    for (const auto &name : phaseNames) {
        if (name.phase == phase)
            return name.text;
    }
    return phaseNames[0].text;
}

std::optional<SharedTimer::Phase> phaseFromString(std::string_view text)
{
    for (const auto &name : phaseNames) {
        if (name.text == text)
            return name.phase;
    }
    return std::nullopt;
}

std::string_view bundleIdentifier(SharedTimers::App app)
{
    for (const auto &name : appNames) {
        if (name.app == app)
            return name.bundleIdentifier;
    }
    return appNames[0].bundleIdentifier;
}

std::optional<SharedTimers::App> timersAppFromString(std::string_view text)
{
    for (const auto &name : appNames) {
        if (name.bundleIdentifier == text)
            return name.app;
    }
    return std::nullopt;
}

SharedTimer SharedTimer::make(double duration, std::optional<std::string> label, Date now,
    std::optional<UUID> ownerWidget, UUID id)
{
    // The values are matched to the fields by position, so they must follow the order in which
    // SharedTimer declares them.
    return { id, std::move(label), duration, duration, Phase::running, now.adding(duration),
        std::nullopt, now, std::nullopt, ownerWidget, std::nullopt };
}

// The rule each phase keeps: a paused timer has a remainder and no end date, while a running or
// finished one has an end date and no remainder. Pausing at exactly 0 is allowed.
bool SharedTimer::isValid() const
{
    if (!isPositiveFinite(initialDuration) || !isPositiveFinite(duration))
        return false;
    if (phase == Phase::paused)
        return !endDate && pausedRemaining && *pausedRemaining >= 0
            && std::isfinite(*pausedRemaining);
    return endDate && !pausedRemaining;
}

double SharedTimer::remaining(Date at) const
{
    // With a duration of 300, an end 200 s ahead gives 200, and an end 400 s ahead gives 300. A
    // run past its end gives 0 even before anyone has claimed it.
    switch (phase) {
    case Phase::running:
        // A clock set back puts the end further ahead than the run is long.
        return std::clamp(endDate.value_or(at).secondsSince(at), 0.0, duration);
    case Phase::paused:
        return std::max(0.0, pausedRemaining.value_or(0));
    case Phase::finished:
        return 0;
    }
    return 0;
}

double SharedTimer::overtime(Date at) const
{
    if (phase != Phase::finished || !endDate)
        return 0;
    // Counted from the end date, not from finishedAt, so a late claim does not shorten the
    // overtime.
    return std::max(0.0, at.secondsSince(*endDate));
}

double SharedTimer::progress(Date at) const
{
    // Avoids dividing by zero; written as a negation so that NaN is caught too. A timer without a
    // length counts as complete.
    if (!(duration > 0))
        return 1;
    // With 75 s left of 300, 1 - 0.25 gives 0.75.
    return std::clamp(1 - remaining(at) / duration, 0.0, 1.0);
}

std::int64_t SharedTimer::remainingSeconds(Date at) const
{
    // Rounds up, so 0 appears only at the end. Taking tickSlack off first lets a tick that comes
    // slightly early already show the new second.
    return clampedWhole(std::ceil(remaining(at) - tickSlack));
}

std::int64_t SharedTimer::overtimeSeconds(Date at) const
{
    // The mirror of remainingSeconds: counting up rounds down, with the slack added so a slightly
    // early tick shows the new second.
    return clampedWhole(std::floor(overtime(at) + tickSlack));
}

std::string SharedTimer::clockText(std::int64_t seconds)
{
    // A negative count reads as 0:00. The cast gives the type that %lld expects, whichever type
    // std::int64_t is on the platform.
    const auto whole = static_cast<long long>(std::max<std::int64_t>(0, seconds));
    const long long hours = whole / 3600;
    const long long minutes = (whole - hours * 3600) / 60;
    char buffer[64];
    // Hours appear from 3600 on: 65 gives "1:05", 3599 gives "59:59" and 3600 gives "1:00:00".
    if (whole < 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", minutes, whole % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", hours, minutes, whole % 60);
    return buffer;
}

std::string SharedTimer::clockText(Date at) const
{
    if (phase == Phase::finished)
        return joinedText({ overtimePrefix, clockText(overtimeSeconds(at)) });
    return clockText(remainingSeconds(at));
}

bool SharedTimer::hasReachedZero(Date at) const
{
    // Uses the slack of remainingSeconds, so a timer can finish at the same moment its displayed
    // count becomes 0.
    return phase == Phase::running && endDate && endDate->secondsSince(at) <= tickSlack;
}

// Exactly maximumOvertime still counts as within it. Ownership plays no part here, unlike in
// clearUnownedOvertime.
bool SharedTimer::isPastOvertime(Date at) const
{
    return phase == Phase::finished && endDate
        && std::max(0.0, at.secondsSince(*endDate)) > SharedTimers::maximumOvertime;
}

bool SharedTimer::pause(Date at)
{
    if (phase != Phase::running)
        return false;
    // Must come before the end date and phase change, because remaining() reads both. A run
    // already past its end pauses at 0.
    pausedRemaining = remaining(at);
    endDate.reset();
    phase = Phase::paused;
    return true;
}

bool SharedTimer::resume(Date at)
{
    if (phase != Phase::paused)
        return false;
    // Must be worked out before the remainder is cleared: 90 s left, resumed at 1000, ends at
    // 1090. The duration stays, so progress carries on from where it was.
    endDate = at.adding(pausedRemaining.value_or(0));
    pausedRemaining.reset();
    phase = Phase::running;
    return true;
}

// Works from any phase. Time added or taken during earlier runs is dropped, since the duration
// returns to its initial value.
bool SharedTimer::restart(Date at)
{
    duration = initialDuration;
    endDate = at.adding(initialDuration);
    pausedRemaining.reset();
    finishedAt.reset();
    ringer.reset();
    phase = Phase::running;
    return true;
}

// Refuses a timer that is not running, so a second claim changes nothing and the first ringer
// stands. For an end at 100, a claim at 100.4 records 100.4 and a claim at 160 records 100.
bool SharedTimer::finish(Date at, std::string_view ringerText)
{
    if (!hasReachedZero(at))
        return false;
    phase = Phase::finished;
    // Noticed later than a tick can be late (a clock set forward, a machine that was off), it
    // finished at its end, not when it was found.
    finishedAt = at.secondsSince(*endDate) > latestClaim ? *endDate : at;
    ringer = std::string(ringerText);
    return true;
}

bool SharedTimer::startsAfter(Date at) const
{
    // The end less the duration is the start of an unbroken run: duration 300 and end 1300 give
    // 1000, which is ahead of a clock reading 900. add and take move both values together, so this
    // start stays put.
    return phase == Phase::running && endDate && endDate->adding(-duration) > at;
}

bool SharedTimer::disagreesWith(Date at) const
{
    return startsAfter(at) || (phase == Phase::finished && finishedAt && *finishedAt > at);
}

// Gives a corrected copy for a clock that was set back, or nothing when no correction applies; the
// timer itself is untouched.
std::optional<SharedTimer> SharedTimer::seenAt(Date at) const
{
    SharedTimer seen = *this;
    if (startsAfter(at)) {
        // The run has not begun by this clock, so it is shown starting now with its full duration.
        seen.endDate = at.adding(duration);
        return seen;
    }
    // The finish is undone only if the end is still ahead and the run had begun. With duration 300
    // and both end and finish at 1300, a clock at 1100 sees it running with 200 s left.
    const bool finishedAhead = phase == Phase::finished && finishedAt && *finishedAt > at
        && endDate && *endDate > at && endDate->adding(-duration) <= at;
    if (!finishedAhead)
        return std::nullopt;
    seen.phase = Phase::running;
    seen.finishedAt.reset();
    seen.ringer.reset();
    return seen;
}

// Only a running timer moves. A paused one keeps a remainder, which does not depend on the clock.
bool SharedTimer::shift(double seconds)
{
    if (phase != Phase::running || !endDate || seconds == 0)
        return false;
    endDate = endDate->adding(seconds);
    return true;
}

bool SharedTimer::add(double seconds, Date at, double maximum)
{
    if (!isPositiveFinite(seconds))
        return false;
    switch (phase) {
    case Phase::running: {
        if (!endDate)
            return false;
        const double left = endDate->secondsSince(at);
        // Caps the time left, not the duration: with a maximum of 3600 and 3500 left, adding 300
        // adds 100. A run past its end may be given up to the whole maximum.
        const double added = std::min(left < 0 ? maximum : maximum - left, seconds);
        // No room left means no change, and the caller is told so.
        if (!(added > 0))
            return false;
        endDate = endDate->adding(added);
        // Growing by the same amount as the end date keeps the run's start where it was for
        // startsAfter.
        duration += added;
        return true;
    }
    case Phase::paused: {
        const double left = pausedRemaining.value_or(0);
        const double added = std::min(maximum - left, seconds);
        if (!(added > 0))
            return false;
        pausedRemaining = left + added;
        duration += added;
        return true;
    }
    // A finished timer starts a new run of just the added time. initialDuration is kept for a
    // later restart, and the finish marks are cleared so the new run can be claimed.
    case Phase::finished: {
        const double added = std::min(maximum, seconds);
        duration = added;
        endDate = at.adding(added);
        phase = Phase::running;
        finishedAt.reset();
        ringer.reset();
        return true;
    }
    }
    return false;
}

bool SharedTimer::take(double seconds, Date at, double minimumLeft)
{
    if (!isPositiveFinite(seconds) || phase == Phase::finished)
        return false;
    if (phase == Phase::running) {
        if (!endDate)
            return false;
        const double left = std::max(0.0, endDate->secondsSince(at));
        // Takes the whole amount or nothing: with 90 left and a minimum of 60, taking 60 is
        // refused. The duration must stay above 0 for isValid.
        if (left - seconds < minimumLeft || !(duration - seconds > 0))
            return false;
        endDate = endDate->adding(-seconds);
        duration -= seconds;
        return true;
    }
    const double left = pausedRemaining.value_or(0);
    // The same two limits as for a running timer, applied to the stored remainder.
    if (left - seconds < minimumLeft || !(duration - seconds > 0))
        return false;
    pausedRemaining = left - seconds;
    duration -= seconds;
    return true;
}

bool operator==(const SharedTimer &a, const SharedTimer &b)
{
    // Label and ringer compare as Unicode text; the other fields must match exactly, fractions of
    // a second included.
    return a.id == b.id && SharedText::equalTexts(a.label, b.label)
        && a.initialDuration == b.initialDuration && a.duration == b.duration && a.phase == b.phase
        && a.endDate == b.endDate && a.pausedRemaining == b.pausedRemaining
        && a.createdAt == b.createdAt && a.finishedAt == b.finishedAt
        && a.ownerWidget == b.ownerWidget && SharedText::equalTexts(a.ringer, b.ringer);
}

std::string SharedTimers::ownRinger()
{
    return std::string(UserDefaults::appDomain);
}

// Returns a copy, so editing it leaves the list alone; change() edits the stored timer.
std::optional<SharedTimer> SharedTimers::timer(const UUID &id) const
{
    const auto found = std::find_if(
        timers.begin(), timers.end(), [&](const SharedTimer &timer) { return timer.id == id; });
    return found != timers.end() ? std::optional(*found) : std::nullopt;
}

std::optional<SharedTimer> SharedTimers::timerOwnedBy(const UUID &widget) const
{
    // Searches from the back because merge leaves the newest timers last, so the widget's latest
    // one is found.
    const auto found = std::find_if(timers.rbegin(), timers.rend(),
        [&](const SharedTimer &timer) { return timer.ownerWidget == widget; });
    return found != timers.rend() ? std::optional(*found) : std::nullopt;
}

bool SharedTimers::change(const UUID &id, const Change &change)
{
    const auto found = std::find_if(
        timers.begin(), timers.end(), [&](const SharedTimer &timer) { return timer.id == id; });
    // The callback works on the stored timer and its result is passed on. For an unknown
    // identifier it is not called and the answer is false.
    return found != timers.end() && change(*found);
}

void SharedTimers::remove(const UUID &id)
{
    std::erase_if(timers, [&](const SharedTimer &timer) { return timer.id == id; });
}

std::vector<UUID> SharedTimers::claimFinished(
    Date now, std::string_view ringer, const std::optional<std::set<UUID>> &among)
{
    std::vector<UUID> finished;
    for (auto &timer : timers) {
        // Without a set all timers are considered; an empty set claims none.
        if (among && !among->contains(timer.id))
            continue;
        // finish refuses a timer that is already finished, so the list returned holds just the
        // ones claimed by this call.
        if (timer.finish(now, ringer))
            finished.push_back(timer.id);
    }
    return finished;
}

std::optional<SharedTimer> SharedTimers::startUnowned(double duration,
    std::optional<std::string> label, Date now, std::optional<UUID> replacing, double maximum)
{
    if (!isPositiveFinite(duration))
        return std::nullopt;
    // Only an existing unowned timer can be replaced; its place then counts as free even when the
    // list is full. The identifier of a widget's timer is ignored here.
    const bool hasVictim = replacing
        && std::any_of(timers.begin(), timers.end(),
            [&](const SharedTimer &timer) { return timer.id == *replacing && !timer.ownerWidget; });
    if (!hasRoomForUnowned() && !hasVictim)
        return std::nullopt;
    // Removed only after the checks above, so a refused start loses nothing.
    if (hasVictim)
        remove(*replacing);
    // Whole seconds, at least 1 and at most the maximum: 0.3 becomes 1 and 89.6 becomes 90.
    const double length = std::min(maximum, std::max(1.0, std::round(duration)));
    auto timer = SharedTimer::make(length, std::move(label), now);
    timers.push_back(timer);
    return timer;
}

bool SharedTimers::shiftUnowned(double seconds, const std::set<UUID> &leaving)
{
    bool changed = false;
    for (auto &timer : timers) {
        // shift stands on the left of || so it still runs for the remaining timers once one has
        // changed.
        if (!timer.ownerWidget && !leaving.contains(timer.id))
            changed = timer.shift(seconds) || changed;
    }
    return changed;
}

std::vector<SharedTimer> SharedTimers::unownedTimers() const
{
    std::vector<SharedTimer> unowned;
    std::copy_if(timers.begin(), timers.end(), std::back_inserter(unowned),
        [](const SharedTimer &timer) { return !timer.ownerWidget; });
    return unowned;
}

bool SharedTimers::hasRoomForUnowned() const
{
    // Paused and finished timers take up room too, including those past their overtime until
    // clearUnownedOvertime removes them.
    return unownedTimers().size() < unownedLimit;
}

// Hides timers past their overtime without removing them, whether owned or not.
std::vector<SharedTimer> SharedTimers::shown(Date at) const
{
    std::vector<SharedTimer> visible;
    std::copy_if(timers.begin(), timers.end(), std::back_inserter(visible),
        [&](const SharedTimer &timer) { return !timer.isPastOvertime(at); });
    return visible;
}

// Timers owned by a widget stay in the list, however long ago they ended.
bool SharedTimers::clearUnownedOvertime(Date now)
{
    const auto removed = std::erase_if(timers, [&](const SharedTimer &timer) {
        return timer.phase == SharedTimer::Phase::finished && !timer.ownerWidget && timer.endDate
            && now.secondsSince(*timer.endDate) > maximumOvertime;
    });
    return removed > 0;
}

std::vector<SharedTimer> SharedTimers::mostUrgentFirst(std::vector<SharedTimer> timers)
{
    std::stable_sort(timers.begin(), timers.end(), [](const SharedTimer &a, const SharedTimer &b) {
        // The identifier breaks ties, so the order does not depend on how the list was arranged
        // before.
        return std::make_tuple(phaseRank(a.phase), urgency(a), a.id.uuidString())
            < std::make_tuple(phaseRank(b.phase), urgency(b), b.id.uuidString());
    });
    return timers;
}

std::optional<SharedTimer> SharedTimers::timerToShow(std::optional<UUID> preferring, Date at) const
{
    const auto visible = mostUrgentFirst(shown(at));
    // The preferred timer wins only while it is visible; otherwise the most urgent one is shown.
    if (preferring) {
        const auto preferred = std::find_if(visible.begin(), visible.end(),
            [&](const SharedTimer &timer) { return timer.id == *preferring; });
        if (preferred != visible.end())
            return *preferred;
    }
    return visible.empty() ? std::nullopt : std::optional(visible.front());
}

std::vector<SharedTimer> SharedTimers::timersToList(Date at, std::int64_t limit) const
{
    auto visible = mostUrgentFirst(shown(at));
    // A negative limit counts as 0, and the minimum means the list can only shrink.
    visible.resize(std::min<std::size_t>(
        visible.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, limit))));
    return visible;
}

std::optional<Date> SharedTimers::nextEvent(Date after) const
{
    std::optional<Date> next;
    const auto consider = [&](Date candidate) {
        // An event already past is moved up to `after`, so the result does not lie before it.
        candidate = std::max(after, candidate);
        if (!next || candidate < *next)
            next = candidate;
    };
    for (const auto &timer : timers) {
        if (!timer.endDate)
            continue;
        // Mirrors what can change by itself: a run reaches its end, or an unowned finished timer
        // expires. Owned finished timers have no further event because clearUnownedOvertime keeps
        // them.
        if (timer.phase == SharedTimer::Phase::running)
            consider(*timer.endDate);
        else if (timer.phase == SharedTimer::Phase::finished && !timer.ownerWidget)
            consider(timer.endDate->adding(expiryOffset));
    }
    return next;
}

// Replays the coming changes on a copy. An unowned run ending at 100 has an event at 100, when it
// finishes, and one at 3701, when it expires; moments after `until` are left out.
std::vector<DayTimeline::Moment<SharedTimers>> ahead(
    const SharedTimers &timers, Date from, Date until, std::int64_t limit)
{
    const auto settle = [](SharedTimers &projected, Date at) {
        projected.claimFinished(at, "");
        projected.clearUnownedOvertime(at);
    };
    SharedTimers projected = timers;
    settle(projected, from);
    std::vector<DayTimeline::Moment<SharedTimers>> moments { { from, projected } };
    // The state at `from` is included whatever the limit is.
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(1, limit));
    Date current = from;
    while (moments.size() < count) {
        const auto next = projected.nextEvent(current);
        if (!next || *next > until)
            break;
        settle(projected, *next);
        // If settling changed nothing, nextEvent could return the same moment again and fill the
        // list with copies.
        if (projected.timers == moments.back().value.timers)
            break;
        moments.push_back({ *next, projected });
        current = *next;
    }
    return moments;
}

std::unique_ptr<SharedDocument<SharedTimers>> SharedTimers::openDocument(
    App app, const Provider &earlier)
{
    auto document = std::make_unique<SharedDocument<SharedTimers>>(
        std::string(documentName), SharedTimers {});
    // Importing inside update lets the check of `imported` and the merge work on the same value.
    document->update([app, earlier](SharedTimers &value) { value.importLegacy(app, earlier); });
    return document;
}

void SharedTimers::importLegacy(App app, const Provider &earlier)
{
    const std::string id(bundleIdentifier(app));
    const bool listed = std::any_of(imported.begin(), imported.end(),
        [&](const std::string &source) { return SharedText::equal(source, id); });
    // Keeps a timer that was removed since the import from coming back at the next opening.
    if (listed)
        return;
    merge(
        earlier ? earlier() : earlierStorage(app, UserDefaults::standard(), Clock::system().now()));
    // Recorded even when the older storage held no timers, so it is not read again.
    imported.push_back(id);
}

// Each app reads its own key only; the other storage is passed on as absent.
std::vector<SharedTimer> SharedTimers::earlierStorage(
    App app, const UserDefaults &defaults, Date now)
{
    if (app == App::jetty)
        return merged(defaults.data(JettyWidgetRecord::widgetsKey), std::nullopt, now);
    return merged(std::nullopt, defaults.data(orreryTimersKey), now);
}

std::vector<SharedTimer> SharedTimers::merged(const std::optional<std::string> &jettyWidgets,
    const std::optional<std::string> &orreryTimerList, Date now)
{
    auto timers = jettyWidgets ? jettyTimers(*jettyWidgets, now) : std::vector<SharedTimer> {};
    if (orreryTimerList) {
        const auto orrery = orreryTimers(*orreryTimerList, now);
        timers.insert(timers.end(), orrery.begin(), orrery.end());
    }
    SharedTimers value;
    // Merging into an empty value applies the same rules on duplicates, owners and order as the
    // document does.
    value.merge(timers);
    return value.timers;
}

std::optional<SharedTimer> SharedTimers::jettyTimer(
    std::string_view runText, const JettyWidgetRecord &record, Date now)
{
    const auto run = SharedJSON::parse(runText);
    if (!run || !run->is_object())
        return std::nullopt;
    const auto duration
        = runKey(*run, "duration", SharedJSON::integer).value_or(defaultJettyDuration);
    if (duration < 1)
        return std::nullopt;
    const auto extra = runKey(*run, "extra", SharedJSON::integer).value_or(0);
    std::int64_t total = 0;
    // A sum past 64 bits is only in a corrupt run: the widget's own duration stands.
    const bool overflowed = __builtin_add_overflow(duration, extra, &total);
    // A duration of 1500 with 300 extra gives 1800. A negative extra that would leave less than 1
    // is ignored, and initialDuration leaves the extra out, so a restart drops it.
    const double length = static_cast<double>(!overflowed && total >= 1 ? total : duration);
    // The widget's identifier serves as both the timer's and its owner's, so merge recognises a
    // repeated import. The running phase is provisional: the branches below settle it and fill in
    // the dates.
    SharedTimer timer { record.id, std::nullopt, static_cast<double>(duration), length,
        SharedTimer::Phase::running, std::nullopt, std::nullopt, now, std::nullopt, record.id,
        std::nullopt };
    const auto endsAt = runKey(*run, "endsAt", SharedJSON::date);
    const auto pausedLeft = runKey(*run, "pausedLeft", SharedJSON::integer);
    if (endsAt) {
        timer.endDate = endsAt;
        timer.createdAt = endsAt->adding(-length);
        // An end exactly at `now` already counts as finished.
        if (!(*endsAt > now)) {
            timer.phase = SharedTimer::Phase::finished;
            timer.finishedAt = endsAt;
        }
        return timer;
    }
    if (pausedLeft && *pausedLeft >= 1) {
        timer.phase = SharedTimer::Phase::paused;
        timer.pausedRemaining = static_cast<double>(*pausedLeft);
        // Keeps the remainder within the duration, so progress starts at 0: a length of 1500 with
        // 1600 left becomes 1600.
        timer.duration = std::max(length, static_cast<double>(*pausedLeft));
        return timer;
    }
    if (runKey(*run, "finished", SharedJSON::boolean).value_or(false)) {
        timer.phase = SharedTimer::Phase::finished;
        // The run kept no date for its end, yet isValid requires one; the distant past also puts
        // it beyond the overtime that shown() allows.
        timer.endDate = timer.finishedAt = SharedJSON::distantPast;
        timer.createdAt = SharedJSON::distantPast;
        return timer;
    }
    // A run with no end, remainder or finished mark is idle and yields no timer.
    return std::nullopt;
}

void SharedTimers::merge(const std::vector<SharedTimer> &incoming)
{
    std::set<UUID> ids;
    for (const auto &timer : timers)
        ids.insert(timer.id);
    auto combined = timers;
    for (const auto &timer : incoming) {
        // Timers already in the list win over incoming ones with the same identifier, and the
        // first of two incoming duplicates is kept.
        if (ids.insert(timer.id).second)
            combined.push_back(timer);
    }
    // Newest first, because the next step keeps the first timer it meets for each widget. Of two
    // with the same owner, created at 100 and 200, the one from 200 stays.
    std::stable_sort(
        combined.begin(), combined.end(), [](const SharedTimer &a, const SharedTimer &b) {
            return std::make_pair(a.createdAt, a.id.uuidString())
                > std::make_pair(b.createdAt, b.id.uuidString());
        });
    std::set<UUID> owners;
    std::erase_if(combined, [&](const SharedTimer &timer) {
        return timer.ownerWidget && !owners.insert(*timer.ownerWidget).second;
    });
    // Back to oldest first, the order timerOwnedBy relies on when it searches from the end.
    std::reverse(combined.begin(), combined.end());
    timers = std::move(combined);
}

std::optional<SharedTimers> SharedTimers::fromJSON(const nlohmann::json &json)
{
    // Only a value that is not an object is refused outright; missing fields get defaults and bad
    // timers are dropped one by one.
    if (!json.is_object())
        return std::nullopt;
    SharedTimers value;
    value.version = optionalField(json, "version", SharedJSON::integer).value_or(currentVersion);
    value.timers = validTimers(SharedJSON::field(json, "timers"));
    value.imported = optionalField(json, "imported", SharedJSON::strings)
                         .value_or(std::vector<std::string> {});
    return value;
}

void SharedTimers::toJSON(nlohmann::json &json) const
{
    JSON encoded = JSON::array();
    for (const auto &timer : timers)
        encoded.push_back(encodedTimer(timer));
    json = { { "version", version }, { "timers", std::move(encoded) }, { "imported", imported } };
}

bool operator==(const SharedTimers &a, const SharedTimers &b)
{
    // The order of the timers counts: the same timers arranged differently are unequal.
    return a.version == b.version && a.timers == b.timers
        && SharedText::equalTexts(a.imported, b.imported);
}

} // namespace tarnwick
