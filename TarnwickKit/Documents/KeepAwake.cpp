/*
 * Keeps one keep-awake session in a document that several apps share, and turns a mode into a
 * power assertion of this process. start, setMode and end write the document first and then call
 * reconcile, which drops a dead session, arms the end timer and publishes what is left. Document
 * changes, a wake, a clock change and the end timer lead to the same reconcile, so the published
 * session follows the document. KeepAwakeHold knows nothing of sessions: its caller passes it the
 * mode to hold.
 */
#include <TarnwickKit/Documents/KeepAwake.h>

#include <TarnwickKit/Activity/FamilyApps.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Devices/BootIdentity.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

using JSON = nlohmann::json;

// The end timer fires this long after `until`, so the session has surely ended when it runs.
constexpr double endTimerDelay = 0.1;
// The closing dot keeps an identifier such as "app.hollowmarshes.x" out of the family.
constexpr std::string_view familyPrefix = "app.hollowmarsh.";

// Reads leniently: only a value that is no object gives nothing, while a missing or unreadable
// field falls back to a default and the session survives.
std::optional<SharedKeepAwake::Session> readSession(const JSON &json)
{
    if (!json.is_object())
        return std::nullopt;
    // A missing bootTime becomes distantPast, far beyond bootTimeSlack from a real boot, so isLive
    // rejects the session whenever the current boot time is known.
    const auto dateOf = [&](std::string_view key) {
        const auto *field = SharedJSON::field(json, key);
        return (field ? SharedJSON::date(*field) : std::nullopt).value_or(SharedJSON::distantPast);
    };
    SharedKeepAwake::Session session;
    const auto *mode = SharedJSON::field(json, "mode");
    const auto modeText = mode ? SharedJSON::string(*mode) : std::nullopt;
    // Any text but "system", a missing one included, reads as display.
    session.mode
        = modeText == "system" ? SharedKeepAwake::Mode::system : SharedKeepAwake::Mode::display;
    if (const auto *minutes = SharedJSON::field(json, "minutes"))
        session.minutes = SharedJSON::integer(*minutes);
    if (const auto *until = SharedJSON::field(json, "until"))
        session.until = SharedJSON::date(*until);
    session.startedAt = dateOf("startedAt");
    session.bootTime = dateOf("bootTime");
    return session;
}

} // namespace

std::string_view toString(SharedKeepAwake::Mode mode)
{
    return mode == SharedKeepAwake::Mode::system ? "system" : "display";
}

// Unlike readSession, an unknown text gives nothing here, so the caller can tell it from
// "display".
std::optional<SharedKeepAwake::Mode> keepAwakeModeFromString(std::string_view text)
{
    if (text == "display")
        return SharedKeepAwake::Mode::display;
    if (text == "system")
        return SharedKeepAwake::Mode::system;
    return std::nullopt;
}

// Without minutes there is no until, and only end() or a restart finishes the session. 90 minutes
// give an until 5400 s after `at`; zero or fewer give one that isLive already counts as over.
SharedKeepAwake::Session SharedKeepAwake::Session::make(
    std::optional<std::int64_t> minutes, Mode mode, Date at, Date bootTime)
{
    // Clamping comes before the multiplication, because signed overflow is undefined: the largest
    // count, 153722867280912930, times 60 still fits in 64 bits.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max() / 60;
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min() / 60;
    Session session { mode, minutes, std::nullopt, at, bootTime };
    if (minutes)
        session.until
            = at.adding(static_cast<double>(std::clamp(*minutes, smallest, largest) * 60));
    return session;
}

// The end is exclusive: at `until` itself the session is over. Boot times 60 s apart still count
// as one boot, 61 s as two; an unknown current boot time skips that check.
bool SharedKeepAwake::Session::isLive(Date at, std::optional<Date> currentBootTime) const
{
    if (until && *until <= at)
        return false;
    return !currentBootTime || std::abs(currentBootTime->secondsSince(bootTime)) <= bootTimeSlack;
}

std::optional<Date> SharedKeepAwake::currentBootTime()
{
    return BootIdentity::bootTime();
}

std::optional<SharedKeepAwake> SharedKeepAwake::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    SharedKeepAwake value;
    if (const auto *version = SharedJSON::field(json, "version"))
        value.version = SharedJSON::integer(*version).value_or(currentVersion);
    if (const auto *session = SharedJSON::field(json, "session"))
        value.session = readSession(*session);
    return value;
}

// Absent minutes, until and session are left out, not written as null.
void SharedKeepAwake::toJSON(nlohmann::json &json) const
{
    json = { { "version", version } };
    if (!session)
        return;
    JSON encoded = { { "mode", toString(session->mode) },
        { "startedAt", SharedJSON::dateValue(session->startedAt) },
        { "bootTime", SharedJSON::dateValue(session->bootTime) } };
    if (session->minutes)
        encoded["minutes"] = *session->minutes;
    if (session->until)
        encoded["until"] = SharedJSON::dateValue(*session->until);
    json["session"] = std::move(encoded);
}

// The callbacks are set up here, not in the constructor, because a weak pointer to the object
// exists only once a shared_ptr owns it.
std::shared_ptr<KeepAwakeShare> KeepAwakeShare::make(
    Now now, BootTime bootTime, RunningApps runningApps, ClockChangeWatch &clockChanges)
{
    std::shared_ptr<KeepAwakeShare> share(
        new KeepAwakeShare(std::move(now), std::move(bootTime), std::move(runningApps)));
    // The share owns the document and the clock subscription that store these callbacks; a strong
    // pointer in them would form a cycle and keep the share alive forever.
    std::weak_ptr<KeepAwakeShare> weak = share;
    share->m_document.setOnChange([weak](const SharedKeepAwake &, const SharedKeepAwake &) {
        if (auto strong = weak.lock())
            strong->reconcile();
    });
    // Publishes a session already in the document. The caller cannot have set m_onChange yet, so
    // it reads this first state from session().
    share->reconcile();
    TarnwickActivity::shared().onWake([weak] {
        if (auto strong = weak.lock())
            strong->reconcile();
    });
    share->m_clockObserver = clockChanges.subscribe([weak] {
        if (auto strong = weak.lock())
            strong->clockChanged();
    });
    return share;
}

KeepAwakeShare::KeepAwakeShare(Now now, BootTime bootTime, RunningApps runningApps)
    : m_document(std::string(SharedKeepAwake::documentName), SharedKeepAwake {})
    , m_now(std::move(now))
    , m_bootTime(std::move(bootTime))
    , m_runningApps(std::move(runningApps))
{
}

KeepAwakeShare::~KeepAwakeShare()
{
    cancelEndTimer();
}

std::optional<SharedKeepAwake::Session> KeepAwakeShare::liveSession()
{
    auto session = m_document.value().session;
    if (!session || session->isLive(m_now(), m_bootTime()))
        return session;
    // startedAt serves as the session's identity inside the update.
    const Date startedAt = session->startedAt;
    // Only the session found stale goes: one another app started meanwhile stays.
    m_document.update([startedAt](SharedKeepAwake &value) {
        if (value.session && value.session->startedAt == startedAt)
            value.session.reset();
    });
    // What the update left may be another app's session, so it is checked too; if stale, it is
    // withheld from the caller but stays in the document.
    session = m_document.value().session;
    if (session && !session->isLive(m_now(), m_bootTime()))
        session.reset();
    return session;
}

// The timer is armed before m_onChange runs, since that handler may call start or end, whose
// nested reconcile must have the last word on the timer.
void KeepAwakeShare::reconcile()
{
    const auto session = liveSession();
    armEndTimer(session ? session->until : std::nullopt);
    if (m_session.setIfChanged(session) && m_onChange)
        m_onChange(session);
}

void KeepAwakeShare::armEndTimer(std::optional<Date> until)
{
    // An unchanged end needs a new timer only when none is pending, as after a timer fired while
    // the session still counted as live.
    if (until == m_endsAt && (!until || m_endTimer))
        return;
    cancelEndTimer();
    m_endsAt = until;
    if (!until)
        return;
    // With 30 s left the timer fires after 30.1 s; an end passed in the meantime counts as 0 s
    // left.
    const double left = until->secondsSince(m_now());
    std::weak_ptr<KeepAwakeShare> weak = weak_from_this();
    m_endTimer = Queue::main().asyncAfter(std::max(0.0, left) + endTimerDelay, [weak] {
        if (auto strong = weak.lock()) {
            // Cleared before reconcile; otherwise armEndTimer would take the fired timer for a
            // pending one and not arm another.
            strong->m_endTimer.reset();
            strong->reconcile();
        }
    });
}

void KeepAwakeShare::cancelEndTimer()
{
    if (m_endTimer)
        m_endTimer->cancel();
    m_endTimer.reset();
}

void KeepAwakeShare::start(std::optional<std::int64_t> minutes, SharedKeepAwake::Mode mode)
{
    const Date now = m_now();
    // Without a known boot time the start is stored in its place.
    const auto session
        = SharedKeepAwake::Session::make(minutes, mode, now, m_bootTime().value_or(now));
    m_document.update([session](SharedKeepAwake &value) { value.session = session; });
    reconcile();
}

// Changes the mode in place, so the end and its timer stay. Comparing startedAt inside the update
// spares a session another app started since the last publish.
void KeepAwakeShare::setMode(SharedKeepAwake::Mode mode)
{
    const auto current = m_session.value();
    if (!current || current->mode == mode)
        return;
    m_document.update([startedAt = current->startedAt, mode](SharedKeepAwake &value) {
        if (value.session && value.session->startedAt == startedAt)
            value.session->mode = mode;
    });
    reconcile();
}

// Clears whatever session the document holds, with no startedAt check, whichever app started it.
void KeepAwakeShare::end()
{
    m_document.update([](SharedKeepAwake &value) { value.session.reset(); });
    reconcile();
}

void KeepAwakeShare::endIfNoOtherTarnwickAppRuns()
{
    const int self = static_cast<int>(getpid());
    const auto apps = m_runningApps();
    const bool otherRuns = std::any_of(
        apps.begin(), apps.end(), [&](const RunningApplication &app) {
            return app.processIdentifier != self && app.bundleIdentifier.starts_with(familyPrefix);
        });
    if (!otherRuns && m_session.value())
        end();
}

// `until` is a wall-clock date but the timer counts a delay. With an end at 12:00, a clock moved
// from 11:00 to 11:30 must cut the wait from 3600.1 s to 1800.1 s.
void KeepAwakeShare::clockChanged()
{
    cancelEndTimer();
    m_endsAt.reset();
    reconcile();
}

std::vector<RunningApplication> KeepAwakeShare::familyAppsRunning()
{
    std::vector<RunningApplication> running;
    for (const auto id : FamilyApp::ids) {
        if (auto app = FamilyApp::runningApplication(id))
            running.push_back(std::move(*app));
    }
    return running;
}

KeepAwakeHold::KeepAwakeHold(std::string name, std::shared_ptr<PowerAssertions> assertions)
    : m_name(std::move(name))
    , m_assertions(std::move(assertions))
{
}

KeepAwakeHold::~KeepAwakeHold()
{
    release();
}

// A failed attempt leaves m_held empty, so asking for the same mode again retries.
bool KeepAwakeHold::hold(std::optional<SharedKeepAwake::Mode> mode)
{
    if (mode == m_held)
        return true;
    // Releasing first keeps the hold to one assertion; if the new one fails, nothing is held.
    release();
    m_holdFailed = false;
    if (!mode)
        return true;
    // A pretended hold leaves m_isReal false, so release() has no assertion to give back.
    if (m_pretends) {
        m_held = mode;
        return true;
    }
    const auto type = *mode == SharedKeepAwake::Mode::display
        ? PowerAssertionType::preventUserIdleDisplaySleep
        : PowerAssertionType::preventUserIdleSystemSleep;
    const auto assertion = m_assertions->create(type, m_name);
    if (!assertion) {
        m_holdFailed = true;
        return false;
    }
    m_assertion = *assertion;
    m_isReal = true;
    m_held = mode;
    return true;
}

void KeepAwakeHold::release()
{
    if (!m_held)
        return;
    if (m_isReal)
        m_assertions->release(m_assertion);
    m_assertion = 0;
    m_held.reset();
    m_isReal = false;
}

void KeepAwakeHold::setPretends(bool pretends)
{
    const bool changed = pretends != m_pretends;
    m_pretends = pretends;
    // Copied because release() empties m_held. Without that release, hold() would see the same
    // mode and return before switching between real and pretended.
    const auto mode = m_held;
    if (!changed || !mode)
        return;
    release();
    hold(mode);
}

} // namespace tarnwick
