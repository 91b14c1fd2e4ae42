/*
 * Gathers the shared timers, the keep-awake session, the calendar agenda and now playing into one
 * published state, each followed while its module is wanted. setWanted filters the wanted modules
 * and runs a step per module, which opens or closes that module's sources; what they deliver is
 * applied to a copy of the state and published if it differs. tickStep then starts or stops the
 * minute and second timers according to the state and the wanted modules. Stored timers pass
 * through seenTimers before they are shown, and a due timer is claimed in the shared document
 * before it rings.
 */
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>

#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/NowPlaying/NowPlayingMonitor.h>
#include <TarnwickKit/NowPlaying/NowPlayingStream.h>
#include <TarnwickPlatform/Support/OnDemandLibrary.h>
#include <TarnwickPlatform/Power/PowerAssertions.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <canberra.h>

#include <algorithm>

namespace tarnwick {

namespace {

// Pairs the member name used here with the library's symbol. A further library function needs a
// line in this list before it can be called through the table.
#define TARNWICK_CANBERRA_FUNCTIONS(X)  \
    X(contextCreate, ca_context_create) \
    X(contextPlay, ca_context_play)

struct Canberra
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_CANBERRA_FUNCTIONS)
};

// The sound library, opened with the first sound; null when it is missing.
const Canberra *canberra()
{
    return OnDemandCalls<Canberra>::shared("libcanberra.so.0");
}

// The desktop's sound for a finished task, through its sound theme; silent where there is none.
void playCompletionSound()
{
    // Made once, with the first sound, and kept for the life of the process. If the library or the
    // context cannot be had, the null stays too and later calls are silent without trying again.
    static ca_context *context = [] {
        ca_context *made = nullptr;
        const Canberra *library = canberra();
        return library && library->contextCreate(&made) == CA_SUCCESS ? made : nullptr;
    }();
    // A context proves that the library was loaded, so its pointer needs no second check. The
    // properties are name and value pairs, and the closing null pointer ends the argument list.
    if (context)
        canberra()->contextPlay(context, 0, CA_PROP_EVENT_ID, "complete",
            CA_PROP_EVENT_DESCRIPTION, "Timer done", nullptr);
}

template<std::size_t count>
bool holdsAny(const std::set<BarModuleID> &set, const std::array<BarModuleID, count> &modules)
{
    return std::any_of(
        modules.begin(), modules.end(), [&](BarModuleID id) { return set.contains(id); });
}

} // namespace

BarFamily::Environment BarFamily::Environment::system()
{
    NowPlayingStream::installShared();
    Environment environment;
    environment.clock = &Clock::system();
    environment.activity = &TarnwickActivity::shared();
    environment.assertions = LinuxPowerAssertions::standard();
    // A factory rather than a share, because keepAwakeStep drops its share when the module is
    // turned off and makes a new one when it returns.
    environment.makeKeepAwakeShare = [] {
        return KeepAwakeShare::make(
            [] { return Clock::system().now(); }, SharedKeepAwake::currentBootTime);
    };
    environment.agenda = CalendarAgenda::shared().shared_from_this();
    environment.currentAccess = [] { return currentAgendaAccess(); };
    environment.monitor = NowPlayingMonitor::shared().shared_from_this();
    environment.ring = playCompletionSound;
    environment.ringer = SharedTimers::ownRinger();
    return environment;
}

const std::shared_ptr<BarFamily> &BarFamily::shared()
{
    static const std::shared_ptr<BarFamily> family = make(Environment::system());
    return family;
}

std::shared_ptr<BarFamily> BarFamily::make(Environment environment)
{
    // The monitor's callback needs a weak pointer to the feed, which exists only after make_shared
    // has returned; inside the constructor weak_from_this would still be empty. The monitor asks
    // through this callback, so a change of m_wantsMusic has to be followed by the monitor's
    // update.
    auto family = std::make_shared<BarFamily>(Passkey {}, std::move(environment));
    std::weak_ptr<BarFamily> weak = family;
    family->m_environment.monitor->setWantsMusic([weak] {
        const auto self = weak.lock();
        return self && self->m_wantsMusic;
    });
    return family;
}

// The initialisers after the first read m_environment, and members are initialised in the order of
// their declaration, so m_environment must stay declared ahead of them.
BarFamily::BarFamily(Passkey, Environment environment)
    : m_environment(std::move(environment))
    , m_hold(std::string(holdName), m_environment.assertions)
    , m_minuteTicked(m_environment.clock->now())
    , m_secondTicked(m_environment.clock->now())
{
}

// The hold never outlives the feed holding an assertion: stop() or an unwanted module released it.
BarFamily::~BarFamily() = default;

Subscription BarFamily::subscribeToState(Published<BarFamilyState>::Handler handler)
{
    return m_state.subscribe(std::move(handler));
}

Subscription BarFamily::subscribeToMinuteTicked(Published<Date>::Handler handler)
{
    return m_minuteTicked.subscribe(std::move(handler));
}

Subscription BarFamily::subscribeToSecondTicked(Published<Date>::Handler handler)
{
    return m_secondTicked.subscribe(std::move(handler));
}

Subscription BarFamily::subscribeToChanges(std::function<void()> handler)
{
    return m_changed.subscribe(std::move(handler));
}

void BarFamily::changeState(const StateChange &change)
{
    // All edits of one change land in a copy and are published together, so subscribers never see
    // half of one, and hear nothing when the result equals the old state.
    BarFamilyState copy = m_state.value();
    change(copy);
    m_state.setIfChanged(std::move(copy));
}

// The returned function can be called repeatedly and from another thread: it only queues a copy of
// the work, which runs on the main queue if the feed still exists by then.
std::function<void()> BarFamily::onMain(std::function<void(BarFamily &)> work)
{
    std::weak_ptr<BarFamily> weak = weak_from_this();
    return [weak, work = std::move(work)] {
        Queue::main().async([weak, work] {
            if (const auto self = weak.lock())
                work(*self);
        });
    };
}

void BarFamily::setWanted(const std::set<BarModuleID> &wanted)
{
    // Once stopped, the feed must not reopen the sources that stop() has closed.
    if (m_stopped)
        return;
    std::set<BarModuleID> family;
    // Modules of other feeds are dropped here, so turning one of them on or off leaves the set
    // equal and the steps below are not run.
    for (const BarModuleID id : familyModules) {
        if (wanted.contains(id))
            family.insert(id);
    }
    const bool same = family == m_wanted;
    m_wanted = std::move(family);
    // An unchanged set skips the steps, unless timers are wanted while their document is not open.
    // The steps can be repeated: a source that is already open is left as it is.
    if (!same || (!m_timers && m_wanted.contains(BarModuleID::timers))) {
        timersStep();
        keepAwakeStep();
        agendaStep();
        nowPlayingStep();
    }
    tickStep();
}

void BarFamily::timersStep()
{
    // Subscriptions end before the document they belong to is destroyed. Held claims go as well,
    // so a save that completes later rings nothing, and the seen timers are forgotten so that a
    // reopened document is judged afresh.
    if (!m_wanted.contains(BarModuleID::timers)) {
        m_timersSubscription.cancel();
        m_timersSaved.cancel();
        m_heldClaims.clear();
        m_clockChanges.cancel();
        m_clockSteps.reset();
        m_timers.reset();
        m_seenTimers.clear();
        changeState([](BarFamilyState &state) { state.timers.clear(); });
        return;
    }
    if (m_timers)
        return;
    m_timers = std::make_unique<SharedDocument<SharedTimers>>(
        std::string(SharedTimers::documentName), SharedTimers {});
    std::weak_ptr<BarFamily> weak = weak_from_this();
    const BarWallClock wall { m_environment.clock, m_environment.elapsed, m_environment.clockChanges };
    // Set before the clock watch is subscribed, because followClockStep returns at once without
    // it.
    m_clockSteps.emplace(wall);
    m_clockChanges = wall.subscribe([weak] {
        if (const auto self = weak.lock())
            self->followClockStep();
    });
    // The value is copied into the queued call, which therefore does not depend on the document's
    // own copy still being there.
    m_timersSubscription = m_timers->subscribe([weak](const SharedTimers &value) {
        Queue::main().async([weak, value] {
            if (const auto self = weak.lock())
                self->applyTimers(value);
        });
    });
    // An empty value reports that nothing is waiting to be saved any more, which settles the
    // claims that ringCheck could not get written.
    m_timersSaved = m_timers->subscribeToNotSaved(
        [weak](const SharedDocument<SharedTimers>::NotSaved &notSaved) {
            if (const auto self = weak.lock(); self && !notSaved)
                self->ringHeldClaims();
        });
    // Applied directly as well, so the state holds the timers when this step returns instead of
    // one queue turn later.
    applyTimers(m_timers->value());
}

void BarFamily::applyTimers(const SharedTimers &value)
{
    const Date now = m_environment.clock->now();
    // The state has to change before tickStep, which reads the published timers to decide what
    // must tick.
    changeState([&](BarFamilyState &state) { state.timers = seenTimers(value, now).shown(now); });
    tickStep();
}

SharedTimers BarFamily::seenTimers(const SharedTimers &value, Date now)
{
    // Returns the timers as this program shows them: the earlier view while it holds, else a fresh
    // one from seenAt, else the stored timer itself. The map of views is rebuilt on the way, so
    // removed timers drop out of it.
    SharedTimers seen = value;
    std::map<UUID, SeenTimer> kept;
    for (SharedTimer &timer : seen.timers) {
        // An earlier view counts only while the stored timer still equals the one it was made
        // from; once another app has changed the timer, it is seen afresh.
        const auto before = m_seenTimers.find(timer.id);
        // Seen afresh on every tick, a run beginning later would never count down; kept once
        // it ends, so that its true end rings.
        const bool keep = before != m_seenTimers.end() && before->second.stored == timer
            && (timer.disagreesWith(now) || before->second.shown.hasReachedZero(now));
        if (keep) {
            kept.emplace(timer.id, before->second);
            timer = before->second.shown;
        } else if (auto shown = timer.seenAt(now)) {
            // The stored form must be copied into the map before the next line overwrites the
            // timer with its shown form.
            kept.emplace(timer.id, SeenTimer { timer, *shown });
            timer = *shown;
        }
    }
    m_seenTimers = std::move(kept);
    return seen;
}

void BarFamily::showTimers(Date now)
{
    changeState([&](BarFamilyState &state) {
        state.timers = seenTimers(m_timers->value(), now).shown(now);
    });
}

// Only the timers this program lists move: each app moves its own, so none moves twice. A timer
// shown otherwise than stored never agreed with the clock before the step (a clock set right
// after a start with the wrong time): the step moves how it is shown, not its document.
void BarFamily::followClockStep()
{
    if (!m_timers || !m_clockSteps)
        return;
    // Reached from the clock watch and from ringCheck alike; a step of zero leaves document and
    // state untouched.
    const double step = m_clockSteps->take();
    if (step == 0)
        return;
    std::set<UUID> seenOtherwise;
    for (auto &[id, seen] : m_seenTimers) {
        seen.shown.shift(step);
        seenOtherwise.insert(id);
    }
    // The closure holds its own copies of the step and the ids, since an update that is not
    // written yet can run again after this function has returned.
    m_timers->update([step, seenOtherwise](SharedTimers &value) { value.shiftUnowned(step, seenOtherwise); });
    showTimers(m_environment.clock->now());
}

void BarFamily::keepAwakeStep()
{
    if (!m_wanted.contains(BarModuleID::keepAwake)) {
        m_keepAwake.reset();
        m_hold.release();
        changeState([](BarFamilyState &state) {
            state.keepAwakeOn = false;
            state.keepAwakeUntil.reset();
        });
        return;
    }
    if (m_keepAwake)
        return;
    m_keepAwake = m_environment.makeKeepAwakeShare();
    std::weak_ptr<BarFamily> weak = weak_from_this();
    m_keepAwake->setOnChange([weak](const std::optional<SharedKeepAwake::Session> &session) {
        Queue::main().async([weak, session] {
            // A session queued before the module was turned off must not take the assertion again,
            // so the share has to exist still.
            const auto self = weak.lock();
            if (self && self->m_keepAwake)
                self->applySession(session);
        });
    });
    // A session that was already running when the module is turned on is taken up here, without
    // waiting for a change.
    applySession(m_keepAwake->session().value());
}

void BarFamily::applySession(const std::optional<SharedKeepAwake::Session> &session)
{
    // The same holds after stop(): a late session would take back the assertion that was just
    // released.
    if (m_stopped)
        return;
    // The shared session stays as the family set it; whether this machine is kept awake is this
    // program's own assertion, and its item says when that could not be taken.
    const bool held = m_hold.hold(session ? std::optional(session->mode) : std::nullopt);
    // A session whose assertion could not be taken is both on and failed. Without a session both
    // are false, whatever hold returned.
    changeState([&](BarFamilyState &state) {
        state.keepAwakeOn = session.has_value();
        state.keepAwakeFailed = session.has_value() && !held;
        state.keepAwakeUntil = session ? session->until : std::nullopt;
    });
}

void BarFamily::agendaStep()
{
    const bool wanted = m_wanted.contains(BarModuleID::calendar);
    // The demand follows the module in both directions, so it is also withdrawn when the module is
    // turned off.
    m_environment.agenda->setDemand(std::string(agendaDemandKey), wanted);
    if (!wanted) {
        m_agendaSubscriptions.clear();
        changeState([](BarFamilyState &state) {
            state.events.clear();
            state.calendarCut = false;
        });
        return;
    }
    // Filled subscriptions mark the module as open; a second pass would otherwise subscribe twice.
    if (!m_agendaSubscriptions.empty())
        return;
    std::weak_ptr<BarFamily> weak = weak_from_this();
    m_agendaSubscriptions.insert(
        m_environment.agenda->subscribeToEvents([weak](const std::vector<AgendaEvent> &events) {
            Queue::main().async([weak, events] {
                if (const auto self = weak.lock())
                    self->changeState([&](BarFamilyState &state) { state.events = events; });
            });
        }));
    m_agendaSubscriptions.insert(m_environment.agenda->subscribeToIsCut([weak](const bool &cut) {
        Queue::main().async([weak, cut] {
            if (const auto self = weak.lock())
                self->changeState([&](BarFamilyState &state) { state.calendarCut = cut; });
        });
    }));
    m_agendaSubscriptions.insert(
        m_environment.agenda->subscribeToAccess([weak](const AgendaAccess &access) {
            Queue::main().async([weak, access] {
                if (const auto self = weak.lock())
                    self->changeState([&](BarFamilyState &state) { state.calendarAccess = access; });
            });
        }));
    // Access is also read directly, so the state has it at once and not only after the
    // subscription's hop through the main queue.
    const AgendaAccess access = m_environment.currentAccess();
    changeState([&](BarFamilyState &state) { state.calendarAccess = access; });
}

void BarFamily::nowPlayingStep()
{
    const bool wanted = m_wanted.contains(BarModuleID::nowPlaying);
    // The flag is set before the update because the monitor reads it through the callback
    // installed in make. An unchanged wish does not disturb the monitor.
    if (m_wantsMusic != wanted) {
        m_wantsMusic = wanted;
        m_environment.monitor->update();
    }
    if (!wanted) {
        m_nowPlayingSubscriptions.clear();
        changeState([](BarFamilyState &state) { state.nowPlaying.reset(); });
        return;
    }
    if (!m_nowPlayingSubscriptions.empty())
        return;
    // Both observers serve as bare signals. What is shown depends on the sources and on the
    // selection together, so applyNowPlaying asks the monitor for the current source each time.
    const auto apply = onMain([](BarFamily &self) { self.applyNowPlaying(); });
    m_nowPlayingSubscriptions.insert(m_environment.monitor->observeSources(
        [apply](const std::vector<NowPlayingSource> &) { apply(); }));
    m_nowPlayingSubscriptions.insert(m_environment.monitor->observeSelection(
        [apply](const std::optional<std::string> &) { apply(); }));
    applyNowPlaying();
}

void BarFamily::applyNowPlaying()
{
    const auto source = m_environment.monitor->current();
    // Stays empty when the monitor has no current source, which clears the item.
    std::optional<BarNowPlaying> nowPlaying;
    if (source)
        nowPlaying = BarNowPlaying { source->title, source->artist, source->appName,
            source->isPlaying };
    changeState([&](BarFamilyState &state) { state.nowPlaying = nowPlaying; });
}

bool BarFamily::hasTimerIn(SharedTimer::Phase phase) const
{
    // Looks at the published state and not at the document, so a caller has to bring the state up
    // to date before it calls tickStep.
    const auto &timers = m_state.value().timers;
    return m_wanted.contains(BarModuleID::timers)
        && std::any_of(timers.begin(), timers.end(),
            [phase](const SharedTimer &timer) { return timer.phase == phase; });
}

void BarFamily::tickStep()
{
    // Finished timers and the minute modules need the minute timer, running timers the second one.
    // Both decisions are made anew on each call, and a timer that already runs is kept, so
    // repeated calls do not delay its next tick.
    if (hasTimerIn(SharedTimer::Phase::finished) || holdsAny(m_wanted, minuteModules)) {
        if (!hasMinuteTimer())
            startMinuteTimer();
    } else {
        stopMinuteTimer();
    }
    if (!hasTimerIn(SharedTimer::Phase::running)) {
        m_secondTimer.reset();
        return;
    }
    if (m_secondTimer)
        return;
    std::weak_ptr<BarFamily> weak = weak_from_this();
    m_secondTimer = std::make_unique<RepeatingTimer>(secondInterval, secondTolerance, [weak] {
        if (const auto self = weak.lock())
            self->secondTick();
    });
}

// First at the start of the next whole minute in the current calendar, then every minute.
void BarFamily::startMinuteTimer()
{
    const Date now = m_environment.clock->now();
    // At 10:15:40 the minute ends at 10:16:00 and the first tick comes after 20 seconds. If the
    // calendar gives no interval, the first tick comes one minuteInterval from now.
    const auto minute = IcuCalendar().interval(CalendarUnit::minute, now);
    const Date first = minute ? minute->end : now.adding(minuteInterval);
    std::weak_ptr<BarFamily> weak = weak_from_this();
    const auto tick = [weak] {
        if (const auto self = weak.lock())
            self->minuteTick();
    };
    m_firstMinute = Queue::main().asyncAfter(first.secondsSince(now), [weak, tick] {
        const auto self = weak.lock();
        if (!self)
            return;
        // The repeating timer takes over before the tick is delivered, because minuteTick ends in
        // tickStep, which checks whether a minute timer is there and would start another.
        self->m_firstMinute.reset();
        self->m_minuteTimer = std::make_unique<RepeatingTimer>(minuteInterval, minuteTolerance, tick);
        self->minuteTick();
    });
}

void BarFamily::stopMinuteTimer()
{
    // The pending first tick has to be cancelled explicitly: its closure would otherwise still run
    // and create a new repeating timer.
    if (m_firstMinute)
        m_firstMinute->cancel();
    m_firstMinute.reset();
    m_minuteTimer.reset();
}

void BarFamily::minuteTick()
{
    // Skipped ticks lose nothing, since the next one during activity works from the clock's time
    // and not from a count of ticks.
    if (!m_environment.activity->isActive())
        return;
    const Date now = m_environment.clock->now();
    // The timers are brought to this minute first, so whoever hears the signals below reads a
    // state that matches them.
    if (m_timers)
        showTimers(now);
    m_changed.emit();
    m_minuteTicked.set(now);
    tickStep();
}

void BarFamily::secondTick()
{
    if (!m_environment.activity->isActive())
        return;
    // Ringing comes before the published tick, so listeners already find a due timer finished;
    // tickStep then stops the second timer when no run is left.
    ringCheck();
    m_secondTicked.set(m_environment.clock->now());
    tickStep();
}

void BarFamily::ringCheck()
{
    if (!m_timers)
        return;
    // The clock-change watch may tell of a step only after this tick: measured here, a clock set
    // forward never finishes a timer early. A suspend is no step, as the elapsed seconds count it.
    followClockStep();
    // Read after the step has been followed, so the shifted timers are compared with the new time.
    const Date now = m_environment.clock->now();
    // Each due timer as shown with the stored timer it was seen from: it ends as shown, and
    // only while nobody changed the stored one meanwhile.
    std::vector<SeenTimer> due;
    // This call also refreshes m_seenTimers, which the lookup below relies on. A timer without an
    // entry there is shown as stored, so it serves as both forms.
    for (const SharedTimer &timer : seenTimers(m_timers->value(), now).timers) {
        if (!timer.hasReachedZero(now))
            continue;
        const auto seen = m_seenTimers.find(timer.id);
        due.push_back({ seen != m_seenTimers.end() ? seen->second.stored : timer, timer });
    }
    if (!due.empty()) {
        // Shared, as a claim not written yet runs again later.
        const auto finished = std::make_shared<std::vector<UUID>>();
        const SharedDocumentWrite write = m_timers->update(
            [finished, due, now, ringer = m_environment.ringer](SharedTimers &value) {
                // Another run of this closure starts over; ids left from the run before would be
                // listed twice or count for a claim that no longer succeeds.
                finished->clear();
                for (const SeenTimer &seen : due) {
                    value.change(seen.stored.id, [&](SharedTimer &timer) {
                        SharedTimer claimed = seen.shown;
                        // The claim is checked against the value being updated: if another app has
                        // changed, finished or restarted the timer, or finish refuses, the timer
                        // stays as it is and its id is not listed.
                        if (timer != seen.stored || !claimed.finish(now, ringer))
                            return false;
                        timer = std::move(claimed);
                        finished->push_back(timer.id);
                        return true;
                    });
                }
            });
        // Ended as shown, it is shown as stored from now on, even when that is what was stored.
        for (const UUID &id : *finished)
            m_seenTimers.erase(id);
        // Unwritten, the claim is only shown: another app may make it first, and ring. A claim
        // the file already holds (made in a run whose clock was ahead) is settled too.
        if (write != SharedDocumentWrite::written && write != SharedDocumentWrite::unchanged)
            m_heldClaims.push_back(finished);
        else if (!finished->empty() && m_environment.ring)
            m_environment.ring();
    }
    // Runs even when nothing was due, so the state follows each second.
    showTimers(now);
}

void BarFamily::ringHeldClaims()
{
    // A claim can come back empty when its closure ran again and found the timer already changed
    // elsewhere. One claim that still holds is enough, and several together ring once.
    const bool claimed
        = std::ranges::any_of(m_heldClaims, [](const auto &claim) { return !claim->empty(); });
    m_heldClaims.clear();
    if (claimed && m_environment.ring)
        m_environment.ring();
}

void BarFamily::startTimer(std::int64_t minutes, std::optional<std::string> label)
{
    // Without an open document, which is the case while the timers module is not wanted, the call
    // does nothing.
    if (!m_timers)
        return;
    const Date now = m_environment.clock->now();
    const double duration = static_cast<double>(minutes) * 60;
    // The timer is made once, outside the closure's body, so a repeated run adds the same timer
    // with the same start. Its length is in seconds: 25 minutes give 1500.
    m_timers->update([timer = SharedTimer::make(duration, label, now)](SharedTimers &value) {
        value.timers.push_back(timer);
    });
}

void BarFamily::removeTimer(const UUID &id)
{
    // The update goes through the document, whose subscription then brings the state up to date.
    if (m_timers)
        m_timers->update([id](SharedTimers &value) { value.remove(id); });
}

void BarFamily::stop()
{
    // Set first, so that a session change arriving during or after the steps below cannot take the
    // assertion again.
    m_stopped = true;
    if (m_keepAwake) {
        // The shared session is given its chance to end while the share is still connected; the
        // change callback is taken away afterwards.
        m_keepAwake->endIfNoOtherTarnwickAppRuns();
        m_keepAwake->setOnChange({});
    }
    m_hold.release();
    stopMinuteTimer();
    m_secondTimer.reset();
    m_timersSubscription.cancel();
    m_clockChanges.cancel();
    m_agendaSubscriptions.clear();
    m_nowPlayingSubscriptions.clear();
    // Withdraws this feed's demand on the agenda, which agendaStep would otherwise do only when
    // the module is turned off.
    m_environment.agenda->setDemand(std::string(agendaDemandKey), false);
    // Without music wanted, the monitor's run rule stops its sources and the stream.
    m_wantsMusic = false;
    m_environment.monitor->update();
}

} // namespace tarnwick
