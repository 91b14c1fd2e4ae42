/*
 * Keeps one published list of what plays, and one selected entry, out of what the stream and the
 * scripted players report. Setters and polls only fill the stored state; publish then merges it,
 * notes which sources have just started, sorts, and replaces the list before the selection. The
 * update method starts or stops the stream and the script timer by whether the activity is on and
 * music is wanted. A poll hops between the main queue and the work queue one player at a time, and
 * a generation number discards the answer of a poll that outlived its timer.
 */
#include <TarnwickKit/NowPlaying/NowPlayingMonitor.h>

#include <TarnwickKit/NowPlaying/HapticTap.h>
#include <TarnwickKit/NowPlaying/ScriptedPlayers.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

// The lowest finite value, so a source with no recorded start sorts behind those that have one.
constexpr Date distantPast { -std::numeric_limits<double>::max() };

NowPlayingMonitor::Environment systemEnvironment()
{
    // Static because the environment keeps only a plain pointer to it. It is finished before the
    // shared monitor is, and is therefore destroyed after it.
    static SerialQueue workQueue("app.hollowmarsh.nowplaying.work");
    NowPlayingMonitor::Environment environment;
    environment.activity = &TarnwickActivity::shared();
    environment.clock = &Clock::system();
    environment.haptics = &TarnwickHaptics::shared();
    environment.scriptedPlayers = MprisScriptedPlayers::openSession();
    environment.workQueue = &workQueue;
    environment.findIcon = applicationIcon;
    return environment;
}

bool containsID(const std::vector<NowPlayingSource> &list, const std::string &id)
{
    return std::ranges::any_of(list, [&id](const auto &source) { return source.id() == id; });
}

} // namespace

NowPlayingMonitor &NowPlayingMonitor::shared()
{
    static const std::shared_ptr<NowPlayingMonitor> monitor = make(systemEnvironment());
    return *monitor;
}

// Registration waits until the shared pointer owns the object, because weak_from_this gives an
// empty pointer inside the constructor. The first update finds no wish for music and so starts
// nothing.
std::shared_ptr<NowPlayingMonitor> NowPlayingMonitor::make(Environment environment)
{
    std::shared_ptr<NowPlayingMonitor> monitor(new NowPlayingMonitor(std::move(environment)));
    monitor->registerActivityHandlers();
    monitor->update();
    return monitor;
}

// The default closure makes m_wantsMusic callable from the start; calling an empty std::function
// would throw.
NowPlayingMonitor::NowPlayingMonitor(Environment environment)
    : m_environment(std::move(environment)), m_wantsMusic([] { return false; })
{
}

void NowPlayingMonitor::registerActivityHandlers()
{
    const std::weak_ptr<NowPlayingMonitor> weak = weak_from_this();
    // Pause and wake share one handler, since update asks the activity for its state afresh. The
    // weak pointer lets the monitor go while the handler stays registered.
    const auto run = [weak] {
        if (const auto monitor = weak.lock())
            monitor->update();
    };
    m_environment.activity->onPause(run);
    m_environment.activity->onWake(run);
}

Subscription NowPlayingMonitor::observeSources(std::function<void(const std::vector<NowPlayingSource> &)> handler)
{
    // Called before the subscription, because the handler is moved away on the next line.
    handler(m_sources.value());
    return m_sources.subscribe(std::move(handler));
}

Subscription NowPlayingMonitor::observeSelection(std::function<void(const std::optional<std::string> &)> handler)
{
    handler(m_selectedID.value());
    return m_selectedID.subscribe(std::move(handler));
}

// One handler serves two signals, so it sits behind a shared pointer. The returned subscription
// holds both inner ones and cancels them together. The handler is not called at once.
Subscription NowPlayingMonitor::observeArtwork(std::function<void()> handler)
{
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    auto stored = std::make_shared<Subscription>(m_artworks.subscribe([shared](const ImageMap &) { (*shared)(); }));
    auto announced = std::make_shared<Subscription>(m_artworkAnnouncement.subscribe([shared] { (*shared)(); }));
    return Subscription([stored, announced] {
        stored->cancel();
        announced->cancel();
    });
}

void NowPlayingMonitor::setWantsMusic(std::function<bool()> wantsMusic)
{
    m_wantsMusic = std::move(wantsMusic);
    update();
}

void NowPlayingMonitor::update()
{
    if (m_environment.activity->isActive() && m_wantsMusic()) {
        // The stream starts first because updateScriptTimer asks whether the bridge's input is
        // open, and scripted players are polled only when it is not.
        if (m_stream)
            m_stream->start();
        updateScriptTimer();
        return;
    }
    // The stored sources go before publish, so observers see the list empty out once the bridge's
    // input is closed.
    stopStream();
    m_scripted.clear();
    publish();
    updateScriptTimer();
}

// A selection that is missing from the list falls back to the first source, so the result is empty
// only when the list is.
std::optional<NowPlayingSource> NowPlayingMonitor::current() const
{
    const auto &list = sources();
    if (const auto &selected = selectedID()) {
        const auto found = std::ranges::find_if(list, [&](const auto &s) { return s.id() == *selected; });
        if (found != list.end())
            return *found;
    }
    if (list.empty())
        return std::nullopt;
    return list.front();
}

void NowPlayingMonitor::stopStream()
{
    // The bridge's players stay stored, but merged ignores them unless the bridge's input is open.
    // The caller has to publish.
    m_system.reset();
    if (m_stream)
        m_stream->stop();
}

void NowPlayingMonitor::setStreamControl(std::shared_ptr<NowPlayingStreamControl> control)
{
    m_stream = std::move(control);
}

void NowPlayingMonitor::setSystemSource(std::optional<NowPlayingSource> source)
{
    m_system = std::move(source);
}

void NowPlayingMonitor::setScriptedSource(const NowPlayingSource &source)
{
    // Keyed like the poll results, so the entry is replaced rather than doubled.
    m_scripted[source.origin.payload] = source;
}

void NowPlayingMonitor::setBridgePlayers(std::vector<NowPlayingSource> players,
                                         std::optional<std::string> systemCurrent)
{
    m_players = std::move(players);
    m_systemCurrent = std::move(systemCurrent);
}

bool NowPlayingMonitor::hasBridgeInput() const
{
    return m_stream && m_stream->hasBridgeInput();
}

// An open bridge is the sole authority. Otherwise the system source comes first, followed by
// scripted ones whose id is not yet listed.
std::vector<NowPlayingSource> NowPlayingMonitor::merged() const
{
    std::vector<NowPlayingSource> list;
    if (hasBridgeInput())
        return m_players;
    if (m_system)
        list.push_back(*m_system);
    for (const auto &[bundleIdentifier, source] : m_scripted) {
        // The map is ordered by bundle identifier, which is the scripted source's id.
        if (!containsID(list, source.id()))
            list.push_back(source);
    }
    return list;
}

// A start is a change from absent or paused to playing. If A was playing and B paused, and now A,
// B and a new C play, then B and C are stamped with now and returned, while A keeps its earlier
// time.
std::vector<std::string> NowPlayingMonitor::noteStarts(const std::vector<NowPlayingSource> &list,
    const std::map<std::string, NowPlayingSource> &previous, Date now)
{
    std::vector<std::string> newlyStarted;
    for (const auto &source : list) {
        if (!source.isPlaying)
            continue;
        const auto id = source.id();
        const auto before = previous.find(id);
        if (before != previous.end() && before->second.isPlaying)
            continue;
        m_started[id] = now;
        newlyStarted.push_back(id);
    }
    return newlyStarted;
}

// The system's current player wins if it is among the new starts; otherwise the last one in merged
// order does. An empty result leaves the choice to updateSelection.
std::optional<std::string> NowPlayingMonitor::pick(const std::vector<std::string> &newlyStarted) const
{
    if (newlyStarted.empty())
        return std::nullopt;
    if (m_systemCurrent && std::ranges::find(newlyStarted, *m_systemCurrent) != newlyStarted.end())
        return m_systemCurrent;
    return newlyStarted.back();
}

// Latest start first: starts of 10 for A, 20 for B and none for C give B, A, C. On a tie the
// system's current player leads, and the stable sort keeps the others in their merged order.
void NowPlayingMonitor::order(std::vector<NowPlayingSource> &list) const
{
    const auto startOf = [this](const std::string &id) {
        const auto found = m_started.find(id);
        return found == m_started.end() ? distantPast : found->second;
    };
    std::ranges::stable_sort(list, [&](const NowPlayingSource &a, const NowPlayingSource &b) {
        const auto aID = a.id();
        const auto bID = b.id();
        const Date aStart = startOf(aID);
        const Date bStart = startOf(bID);
        if (aStart != bStart)
            return aStart > bStart;
        return m_systemCurrent && aID == *m_systemCurrent && bID != *m_systemCurrent;
    });
}

// Start times of sources that have left the list would otherwise pile up for ever (a bridge
// client's id holds its process id, so every relaunch adds one).
void NowPlayingMonitor::pruneStarted(const std::vector<NowPlayingSource> &list)
{
    std::erase_if(m_started, [&list](const auto &entry) { return !containsID(list, entry.first); });
}

void NowPlayingMonitor::publish()
{
    // Copied by value, because the published list is replaced below while this is still compared
    // against.
    std::map<std::string, NowPlayingSource> previous;
    for (const auto &source : sources())
        previous.try_emplace(source.id(), source);

    auto list = merged();
    const Date now = m_environment.clock->now();
    pruneStarted(list);
    // Runs before order, since pick takes the last new start in merged order.
    const auto picked = pick(noteStarts(list, previous, now));
    order(list);
    for (auto &source : list) {
        const auto before = previous.find(source.id());
        // Putting the old value back for a source that hardly differs lets setIfChanged see an
        // equal list and spare observers the update.
        if (before != previous.end() && source.isRoughlyEqual(before->second, now))
            source = before->second;
    }
    awaitArtwork(list, now);
    // The list goes out before the selection, because updateSelection reads it. In between, the
    // selected id may name a source that has left, which current covers by its fallback.
    m_sources.setIfChanged(std::move(list));
    updateSelection(picked);
}

// A new start takes the selection even from a source that is still listed. Without one the
// selection stays as long as its source does, then moves to the first source, or to none when the
// list is empty.
void NowPlayingMonitor::updateSelection(const std::optional<std::string> &picked)
{
    if (picked) {
        m_selectedID.setIfChanged(picked);
        return;
    }
    const auto &selected = selectedID();
    if (selected && containsID(sources(), *selected))
        return;
    m_selectedID.setIfChanged(sources().empty() ? std::nullopt : std::optional(sources().front().id()));
}

void NowPlayingMonitor::select(int offset)
{
    const auto &list = sources();
    if (list.size() < 2)
        return;
    const auto now = current();
    if (!now)
        return;
    const auto found = std::ranges::find_if(list, [&](const auto &s) { return s.id() == now->id(); });
    // Signed arithmetic lets a step back from index 0 give -1 and be refused. There is no
    // wrapping: in a list of three, index 2 plus 1 is refused too, without a haptic tap.
    const auto index = static_cast<long long>(found - list.begin()) + offset;
    if (index < 0 || index >= static_cast<long long>(list.size()))
        return;
    m_selectedID.setIfChanged(list[static_cast<std::size_t>(index)].id());
    m_environment.haptics->tap(HapticPattern::alignment);
}

void NowPlayingMonitor::select(const std::string &id)
{
    // An unknown id is ignored, so the selection set here names a listed source.
    if (selectedID() == id || !containsID(sources(), id))
        return;
    m_selectedID.set(id);
}

void NowPlayingMonitor::updateScriptTimer()
{
    if (m_environment.activity->isActive() && m_wantsMusic() && !hasBridgeInput()) {
        // An existing timer is left running, so repeated calls neither restart the interval nor
        // add a poll.
        if (m_scriptTimer)
            return;
        pollScriptedPlayers();
        const std::weak_ptr<NowPlayingMonitor> weak = weak_from_this();
        TarnwickActivity *activity = m_environment.activity;
        m_scriptTimer = std::make_unique<RepeatingTimer>(scriptPollInterval, scriptPollTolerance, [weak, activity] {
            TarnwickActivity::runIfActive(*activity, [weak] {
                if (const auto monitor = weak.lock())
                    monitor->pollScriptedPlayers();
            });
        });
        return;
    }
    if (!m_scriptTimer)
        return;
    m_scriptTimer->invalidate();
    m_scriptTimer.reset();
    m_scripted.clear();
    // Done only when a timer was really stopped. A poll still under way carries the old number,
    // and finishPoll drops its results.
    ++m_pollGeneration;
}

void NowPlayingMonitor::pollScriptedPlayers()
{
    const auto backend = m_environment.scriptedPlayers;
    if (!backend || m_scriptsInFlight || hasBridgeInput())
        return;
    // Lets one poll run at a time. It stays set across the queue hops until pollRunning finds no
    // candidate or finishPoll runs.
    m_scriptsInFlight = true;
    const std::weak_ptr<NowPlayingMonitor> weak = weak_from_this();
    const auto generation = m_pollGeneration;
    // The closure owns a share of the backend and only a weak pointer to the monitor, whose state
    // is touched again on the main queue alone.
    m_environment.workQueue->async([weak, backend, generation] {
        auto running = backend->runningBundleIdentifiers();
        Queue::main().async([weak, running = std::move(running), generation] {
            if (const auto monitor = weak.lock())
                monitor->pollRunning(running, generation);
        });
    });
}

void NowPlayingMonitor::pollRunning(const std::set<std::string> &running, std::uint64_t generation)
{
    // The player behind the system source is skipped so it is not read a second time. With no
    // system source this is empty, differs from each identifier and skips none.
    const auto reported = m_system ? m_system->appID : std::nullopt;
    std::vector<std::string> candidates;
    for (const auto &player : scriptedPlayers) {
        if (running.contains(player.bundleIdentifier) && reported != player.bundleIdentifier)
            candidates.emplace_back(player.bundleIdentifier);
    }
    if (!candidates.empty()) {
        readNextScriptedPlayer(std::move(candidates), 0, {}, generation);
        return;
    }
    m_scriptsInFlight = false;
    // With nothing stored there is nothing to withdraw, so observers are not bothered.
    if (generation != m_pollGeneration || m_scripted.empty())
        return;
    m_scripted.clear();
    publish();
}

// Calls itself with the next index after each read: two candidates are read at 0 and 1, and index
// 2 ends the poll. The lists are moved from closure to closure, so only one step holds them at a
// time.
void NowPlayingMonitor::readNextScriptedPlayer(std::vector<std::string> candidates, std::size_t index,
    std::map<std::string, NowPlayingSource> results, std::uint64_t generation)
{
    if (index == candidates.size()) {
        finishPoll(std::move(results), generation);
        return;
    }
    const std::weak_ptr<NowPlayingMonitor> weak = weak_from_this();
    const auto backend = m_environment.scriptedPlayers;
    m_environment.workQueue->async([=, candidates = std::move(candidates), results = std::move(results)]() mutable {
        const auto &bundleIdentifier = candidates[index];
        // Only a clear yes allows the read. Any other answer yields an empty reply, and the chain
        // still goes on to the next player.
        const bool allowed = backend->permission(bundleIdentifier) == true;
        auto reply = allowed ? backend->read(bundleIdentifier) : ScriptedPlayerBackend::Reply {};
        Queue::main().async([=, candidates = std::move(candidates), results = std::move(results),
                             reply = std::move(reply)]() mutable {
            const auto monitor = weak.lock();
            if (!monitor)
                return;
            const auto &bundleIdentifier = candidates[index];
            if (auto source = scriptedSource(bundleIdentifier, reply.answer, reply.appName,
                                             monitor->m_environment.clock->now()))
                results.insert_or_assign(bundleIdentifier, std::move(*source));
            monitor->readNextScriptedPlayer(std::move(candidates), index + 1, std::move(results), generation);
        });
    });
}

void NowPlayingMonitor::finishPoll(std::map<std::string, NowPlayingSource> results, std::uint64_t generation)
{
    // Cleared before the generation check; otherwise a stale poll would block later ones.
    m_scriptsInFlight = false;
    // Polling stopped (or stopped and started again) while this poll ran: its answer is stale.
    if (generation != m_pollGeneration)
        return;
    // Replaces the whole map, so players that quit or gave no source drop out.
    m_scripted = std::move(results);
    publish();
}

} // namespace tarnwick
