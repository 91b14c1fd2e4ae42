/*
 * Turns client demands and machine activity into file watches, background limit reads, live Codex
 * asks and token counting, and merges what comes back into one snapshot. Control enters through
 * setDemand, an activity callback or a changed file; demandsChanged compares isRunning() with
 * m_watching to start or stop the watches, and readLimits passes the reading to the reader's
 * queue. Results hop back to the main queue, where applyLimits and applyCodexAnswer copy the
 * snapshot, change the copy and hand it to publish. Engine state is touched on the main thread
 * alone, so there are no locks; closures that leave it carry copies and a weak pointer. Each
 * applied result also resets the timers and token slots, since both depend on the limits just
 * published.
 */
#include <TarnwickKit/AIUsage/AIUsageEngine.h>

#include <TarnwickKit/AIUsage/AIUsageTokenCounterFactory.h>
#include <TarnwickKit/AIUsage/ClaudeAccount.h>
#include <TarnwickKit/AIUsage/ClaudeStatusLine.h>
#include <TarnwickKit/AIUsage/CodexSession.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace tarnwick {

namespace {

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

// A missing date becomes minus infinity, so it loses to a real date, and two missing dates compare
// as equal, neither being strictly newer.
double orEarliest(const std::optional<Date> &date)
{
    return date ? date->secondsSince1970 : -std::numeric_limits<double>::infinity();
}

// The earliest reset after `now` among the limits that pass `counts`.
std::optional<Date> earliestResetAfter(const std::vector<AIUsageLimit> &limits, Date now,
    const std::function<bool(const AIUsageLimit &)> &counts)
{
    // A reset exactly at `now` counts as past. With now at 100 and resets at 90, 100, 160 and 130,
    // the result is 130; with nothing later than now it is none.
    std::optional<Date> earliest;
    for (const auto &limit : limits) {
        if (!counts(limit) || !limit.resetsAt || limit.resetsAt->secondsSince1970 <= now.secondsSince1970)
            continue;
        if (!earliest || limit.resetsAt->secondsSince1970 < earliest->secondsSince1970)
            earliest = limit.resetsAt;
    }
    return earliest;
}

// The thread is detached, so nobody waits for it or learns when it ends. The work must therefore
// own everything it uses, as the closure in askCodex does.
void runOnThreadOfItsOwn(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

// A report without limits or date, for a tool that so far has nothing but token use to show.
AIUsageReport freshReport(AIUsageTool tool, std::optional<AIUsageTokenUse> tokens)
{
    return AIUsageReport(tool, std::nullopt, {}, std::nullopt, AIUsageReport::Source::none,
        std::nullopt, std::move(tokens));
}

} // namespace

std::optional<AIUsageEngine::Demand::Tokens> AIUsageEngine::Demand::tokensFromRawValue(int64_t value)
{
    // The bounds mirror the enumerators 0 to 2 and must grow with them; the cast itself would
    // accept a number that names no enumerator.
    if (value < 0 || value > 2)
        return std::nullopt;
    return Tokens(value);
}

std::string_view AIUsageEngine::Demand::name(Tokens tokens)
{
    switch (tokens) {
    case Tokens::never:
        return "never";
    case Tokens::whenLimitsUnknown:
        return "whenLimitsUnknown";
    case Tokens::always:
        return "always";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator is left out.
    return "never";
}

// With limits held from 200, a new report from 150 loses and one from 200 wins, because a tie goes
// to the new one. A held report without limits gives way even to an older one.
AIUsageReport newerCodexReport(const std::optional<AIUsageReport> &held, const AIUsageReport &next)
{
    if (held && !held->limits.empty() && orEarliest(held->asOf) > orEarliest(next.asOf))
        return *held;
    return next;
}

std::shared_ptr<AIUsageEngine> AIUsageEngine::make(Configuration configuration)
{
    return make(std::move(configuration), Environment {});
}

std::shared_ptr<AIUsageEngine> AIUsageEngine::make(Configuration configuration, Environment environment)
{
    // The constructor is private, so make_shared can't reach it. Listening has to wait until the
    // shared_ptr owns the engine, because weak_from_this() gives an empty pointer inside the
    // constructor.
    std::shared_ptr<AIUsageEngine> engine(
        new AIUsageEngine(std::move(configuration), std::move(environment)));
    engine->listenToActivity();
    return engine;
}

// The activity and the clock are kept as references, so objects passed in through the environment
// must outlive the engine. The other members are moved out of the environment or replaced by the
// real implementation.
AIUsageEngine::AIUsageEngine(Configuration configuration, Environment environment)
    : m_configuration(std::move(configuration))
    , m_activity(environment.activity ? *environment.activity : TarnwickActivity::shared())
    , m_clock(environment.clock ? *environment.clock : Clock::system())
    , m_askAppServer(environment.askAppServer ? std::move(environment.askAppServer)
                                              : CodexAsker([](const std::filesystem::path &executable,
                                                               std::string_view name, std::string_view title) {
                                                    return AIUsageCodexLog::askAppServer(executable, name, title);
                                                }))
    , m_codexPath(environment.codexPath ? std::move(environment.codexPath) : &AIUsageCodexLog::codexPath)
    , m_runInBackground(environment.runInBackground ? std::move(environment.runInBackground)
                                                    : &runOnThreadOfItsOwn)
    , m_reader(std::make_shared<AIUsageReader>(std::move(environment.readerQueue)))
{
    const auto makeCounter = environment.makeCounter
        ? environment.makeCounter
        : [](AIUsageTool tool) { return AIUsageTokenCounters::makeCounter(tool); };
    const auto startWatch = environment.startWatch ? environment.startWatch : AIUsageFolderWatch::starter();
    // A tool whose factory returns null gets no slot, and slot() then answers null for it. Each
    // slot calls back into this engine through the Host interface.
    for (const auto tool : m_configuration.tools) {
        if (auto counter = makeCounter(tool))
            m_slots.emplace(tool, std::make_shared<TokenSlot>(
                tool, std::move(counter), static_cast<TokenSlot::Host &>(*this), startWatch));
    }
}

AIUsageEngine::~AIUsageEngine()
{
    for (const auto &work : { m_limitsWork, m_tokensCheck, m_codexReset })
        if (work)
            work->cancel();
}

void AIUsageEngine::listenToActivity()
{
    // The activity object may outlive the engine and keeps these callbacks, so they hold it
    // weakly; a strong pointer would keep the engine alive for as long as the activity.
    std::weak_ptr<AIUsageEngine> weak = weak_from_this();
    const auto reevaluate = [weak] {
        if (const auto engine = weak.lock())
            engine->demandsChanged();
    };
    m_activity.onWake(reevaluate);
    m_activity.onPause(reevaluate);
}

bool AIUsageEngine::hasTool(AIUsageTool tool) const
{
    return std::find(m_configuration.tools.begin(), m_configuration.tools.end(), tool)
        != m_configuration.tools.end();
}

Date AIUsageEngine::now() const
{
    return m_clock.now();
}

void AIUsageEngine::publish(AIUsageSnapshot snapshot)
{
    // An equal snapshot is dropped before anything is announced, so callers may publish freely
    // without waking subscribers for nothing.
    if (snapshot == m_snapshot.value())
        return;
    // The signal goes out before the value is set, so a handler that reads the snapshot here still
    // sees the old one.
    m_willChange.emit();
    m_snapshot.set(std::move(snapshot));
}

void AIUsageEngine::setDemo(std::optional<AIUsageSnapshot> demo)
{
    m_willChange.emit();
    m_demo.set(std::move(demo));
}

const AIUsageSnapshot &AIUsageEngine::visibleSnapshot() const
{
    // A demo only covers the real snapshot, which goes on being updated underneath and shows again
    // once the demo is set to none.
    return m_demo.value() ? *m_demo.value() : m_snapshot.value();
}

Subscription AIUsageEngine::subscribeToSnapshot(std::function<void(const AIUsageSnapshot &)> handler)
{
    // The direct call must come before the move on the next line, which gives the handler away.
    handler(m_snapshot.value());
    return m_snapshot.subscribe(std::move(handler));
}

Subscription AIUsageEngine::subscribeToDemo(
    std::function<void(const std::optional<AIUsageSnapshot> &)> handler)
{
    handler(m_demo.value());
    return m_demo.subscribe(std::move(handler));
}

Subscription AIUsageEngine::subscribeToWillChange(std::function<void()> handler)
{
    return m_willChange.subscribe(std::move(handler));
}

AIUsageEngine::Demand AIUsageEngine::combinedDemand() const
{
    Demand combined;
    for (const auto &[client, demand] : m_demands) {
        // The enumerators are ordered by strength, so max picks the strongest wish. One client
        // with whenLimitsUnknown and another with never plus asksCodex combine to
        // whenLimitsUnknown with asksCodex; no clients give never and false.
        combined.tokens = std::max(combined.tokens, demand.tokens);
        combined.asksCodex = combined.asksCodex || demand.asksCodex;
    }
    return combined;
}

bool AIUsageEngine::isRunning() const
{
    return !m_demands.empty() && m_activity.isActive();
}

const TokenSlot *AIUsageEngine::slot(AIUsageTool tool) const
{
    const auto found = m_slots.find(tool);
    return found == m_slots.end() ? nullptr : found->second.get();
}

std::optional<AIUsageTokenUse> AIUsageEngine::slotUse(AIUsageTool tool) const
{
    const auto *found = slot(tool);
    return found ? found->use() : std::nullopt;
}

// Demands

void AIUsageEngine::setDemand(std::optional<Demand> demand, const std::string &client)
{
    // The old wish is read into a plain bool first, because the assignment or erase below changes
    // the entry that the iterator points to.
    const auto previous = m_demands.find(client);
    const bool askedBefore = previous != m_demands.end() && previous->second.asksCodex;
    if (demand)
        m_demands[client] = *demand;
    else
        m_demands.erase(client);
    demandsChanged();
    // Only a client's change from not asking to asking triggers a live ask, so repeating the same
    // demand doesn't. It comes after demandsChanged, so that watches and timers are already in
    // place.
    if (demand && demand->asksCodex && !askedBefore)
        askCodex();
}

void AIUsageEngine::removeAllDemands()
{
    if (m_demands.empty())
        return;
    m_demands.clear();
    demandsChanged();
}

void AIUsageEngine::demandsChanged()
{
    // Acts only on a change of state: a second client joining a running engine doesn't restart the
    // watches. The slots and the reset timer are updated either way, since the strength of the
    // combined demand may have changed.
    if (isRunning() && !m_watching) {
        startWatching();
        readLimits(0);
    } else if (!isRunning() && m_watching) {
        stopWatching();
    }
    updateTokenSlots();
    scheduleCodexReset();
}

// Limits

void AIUsageEngine::readLimits(double after)
{
    if (!isRunning())
        return;
    // A new request replaces the waiting one, which folds bursts together: file changes at 0 and
    // 0.6 seconds, each with a delay of 1, lead to a single read at 1.6.
    if (m_limitsWork)
        m_limitsWork->cancel();
    std::weak_ptr<AIUsageEngine> weak = weak_from_this();
    m_limitsWork = Queue::main().asyncAfter(after, [weak] {
        if (const auto engine = weak.lock())
            engine->startLimitsRead();
    });
}

void AIUsageEngine::startLimitsRead()
{
    // Checked again because the last demand may have gone, or the machine paused, while the work
    // item waited.
    if (!isRunning())
        return;
    // One read runs at a time. However many requests arrive meanwhile, they leave one flag, and
    // applyLimits answers it with one further read. The Codex hint isn't taken yet, so that read
    // still gets it.
    if (m_readingLimits) {
        m_limitsAgain = true;
        return;
    }
    m_readingLimits = true;
    ++m_counts.limitReads;
    // Taking the hint also clears it, so a later read without a new log change isn't given an old
    // path.
    auto hint = std::exchange(m_codexHint, std::nullopt);
    // Captured now and compared on return: a reset() in between raises m_generation and makes this
    // result stale.
    const int64_t generation = m_generation;
    std::weak_ptr<AIUsageEngine> weak = weak_from_this();
    onReaderQueue([weak, tools = m_configuration.tools, hint = std::move(hint), generation](
                      AIUsageReader &reader) {
        // Runs on the reader's queue with copies of the tools and the hint. The engine is locked
        // only in the inner closure on the main queue, so the reader's queue never holds what
        // could be its last reference.
        auto limits = reader.readLimits(tools, hint);
        Queue::main().async([weak, limits = std::move(limits), generation] {
            if (const auto engine = weak.lock())
                engine->applyLimits(limits, generation);
        });
    });
}

void AIUsageEngine::onReaderQueue(std::function<void(AIUsageReader &)> work)
{
    m_reader->queue().async([reader = m_reader, work = std::move(work)]() mutable {
        work(*reader);
        // The empty closure exists only to carry the reference to the main queue. If the engine
        // went away during the work, this may be the last one, and dropping it here would destroy
        // the queue from its own thread.
        Queue::main().async([reader = std::move(reader)] { });
    });
}

void AIUsageEngine::applyLimits(const AIUsageReader::Limits &limits, int64_t generation)
{
    // Cleared even for a stale result; otherwise startLimitsRead would take a read to be running
    // for good and only set the flag.
    m_readingLimits = false;
    // Asks for demands rather than isRunning(), so a read that finishes just after a pause is
    // still published. The watch calls below check m_watching themselves and start nothing then.
    if (generation == m_generation && !m_demands.empty()) {
        auto copy = m_snapshot.value();
        copy.looked = true;
        applyInstalledTools(copy, limits);
        publish(std::move(copy));
        const bool claudeInstalled = limits.installed.contains(AIUsageTool::claude);
        updateBridgeWatches(claudeInstalled ? std::optional(limits.statusLine) : std::nullopt);
        // Tries again when an earlier start() failed; with a watch already held it does nothing.
        if (limits.installed.contains(AIUsageTool::codex) && m_watching)
            startCodexWatch();
        updateTokenSlots();
        scheduleCodexReset();
    }
    // Also honoured after a stale result, so a request made during the old read isn't lost. If the
    // engine has stopped, readLimits returns at once.
    if (std::exchange(m_limitsAgain, false))
        readLimits(0);
}

void AIUsageEngine::applyInstalledTools(AIUsageSnapshot &copy, const AIUsageReader::Limits &limits) const
{
    // Rebuilt by walking the configured tools, which gives the list their order and leaves out
    // tools that weren't configured.
    copy.installed.clear();
    for (const auto tool : m_configuration.tools)
        if (limits.installed.contains(tool))
            copy.installed.push_back(tool);
    copy.claudeStatusLine = limits.statusLine;

    if (limits.installed.contains(AIUsageTool::claude) && limits.claude) {
        auto claude = *limits.claude;
        // The reader's report replaces the held one whole, so the token use has to be put in again
        // from the slot.
        claude.tokens = slotUse(AIUsageTool::claude);
        copy.reports.insert_or_assign(AIUsageTool::claude, std::move(claude));
    } else {
        copy.reports.erase(AIUsageTool::claude);
    }

    if (limits.installed.contains(AIUsageTool::codex)) {
        copy.codexChecked = true;
        if (limits.codex) {
            // The held report may come from a live ask and be newer than what the reader found, so
            // the newer of the two is kept. When the reader has no Codex report, the held one
            // stays.
            const auto found = copy.reports.find(AIUsageTool::codex);
            const auto held = found == copy.reports.end() ? std::nullopt : std::optional(found->second);
            copy.reports.insert_or_assign(AIUsageTool::codex, newerCodexReport(held, *limits.codex));
        }
        // Set on whichever report won, as the last activity comes from this read even when the
        // limits don't.
        if (const auto found = copy.reports.find(AIUsageTool::codex); found != copy.reports.end())
            found->second.lastActive = limits.codexLastActive;
    } else {
        copy.reports.erase(AIUsageTool::codex);
    }

    // Gives each installed token tool a report to carry its tokens, without touching one set
    // above, and drops those of tools no longer installed.
    for (const auto tool : AIUsageTools::tokenTools) {
        if (!hasTool(tool))
            continue;
        if (!limits.installed.contains(tool))
            copy.reports.erase(tool);
        else if (!copy.reports.contains(tool))
            copy.reports.emplace(tool, freshReport(tool, slotUse(tool)));
    }
}

void AIUsageEngine::reloadLimits()
{
    // Queued before readLimits can queue its read, so the stamps are gone by the time that read
    // looks at the files.
    onReaderQueue([](AIUsageReader &reader) { reader.forgetStamps(); });
    readLimits(0);
}

// Watches

std::unique_ptr<AIUsageFileWatch> AIUsageEngine::fileWatch(const std::filesystem::path &path)
{
    // The result of start() isn't passed on; a caller that needs to know asks the watch with
    // isArmed(), as updateBridgeWatches does.
    std::weak_ptr<AIUsageEngine> weak = weak_from_this();
    auto watch = std::make_unique<AIUsageFileWatch>(path, [weak] {
        if (const auto engine = weak.lock())
            engine->readLimits(fileChangeDelay);
    });
    watch->start();
    return watch;
}

// The bridge watches aren't started here: whether they are needed depends on the status line
// state, which arrives with the first applied read.
void AIUsageEngine::startWatching()
{
    m_watching = true;
    if (hasTool(AIUsageTool::claude)) {
        m_configWatch = fileWatch(AIUsageClaudeConfig::accountFile());
        m_settingsWatch = fileWatch(AIUsageStatusLine::settingsURL());
    }
    startCodexWatch();
}

void AIUsageEngine::startCodexWatch()
{
    if (m_codexWatch || !hasTool(AIUsageTool::codex))
        return;
    std::weak_ptr<AIUsageEngine> weak = weak_from_this();
    auto watch = std::make_unique<AIUsageFolderWatch>(
        std::vector { AIUsageCodexLog::sessionsFolder().string() }, codexFolderLatency,
        [weak](const AIUsageWatchEvent &event) {
            if (const auto engine = weak.lock())
                engine->codexFolderChanged(event);
        });
    // Kept only when it started, so m_codexWatch stays null after a failure and the next applied
    // read can try again.
    if (watch->start())
        m_codexWatch = std::move(watch);
}

void AIUsageEngine::codexFolderChanged(const AIUsageWatchEvent &event)
{
    if (!event.rescan) {
        // Searches from the back for the latest log in the event: a.jsonl, b.txt, c.jsonl gives
        // c.jsonl. A rescan event sets no hint, and a later event overwrites an earlier hint.
        const auto log = std::find_if(event.paths.rbegin(), event.paths.rend(),
            [](const std::string &path) { return path.ends_with(".jsonl"); });
        if (log != event.paths.rend())
            m_codexHint = *log;
    }
    readLimits(fileChangeDelay);
}

void AIUsageEngine::updateBridgeWatches(const std::optional<AIUsageStatusLineState> &state)
{
    if (!state || !state->connected || !m_watching) {
        stopBridgeWatches();
        return;
    }
    // The watches are kept only while both are armed and scriptMissing is unchanged. Otherwise
    // both are built anew, so a watch that couldn't arm gets another chance with each applied
    // read.
    const bool armed = m_bridgeWatch && m_seenWatch && m_bridgeWatch->isArmed() && m_seenWatch->isArmed();
    if (armed && m_bridgeState && m_bridgeState->scriptMissing == state->scriptMissing) {
        m_bridgeState = state;
        return;
    }
    stopBridgeWatches();
    m_bridgeWatch = fileWatch(AIUsageStatusLine::limitsURL());
    m_seenWatch = fileWatch(AIUsageStatusLine::seenURL());
    m_bridgeState = state;
}

void AIUsageEngine::stopBridgeWatches()
{
    m_bridgeWatch.reset();
    m_seenWatch.reset();
    m_bridgeState.reset();
}

// Cancels a read that is still waiting. One already on the reader's queue runs on, and applyLimits
// decides what to do with its result.
void AIUsageEngine::stopWatching()
{
    m_watching = false;
    m_configWatch.reset();
    m_settingsWatch.reset();
    stopBridgeWatches();
    m_codexWatch.reset();
    if (m_limitsWork)
        m_limitsWork->cancel();
}

// Live Codex asks

void AIUsageEngine::askCodex()
{
    if (!isRunning() || !combinedDemand().asksCodex || m_askingCodex || !hasTool(AIUsageTool::codex))
        return;
    const Date current = now();
    // After an ask at 100, one at 130 is skipped and one at 160 goes through. refresh(), reset()
    // and the reset timer clear m_codexAsked to get past this spacing.
    if (m_codexAsked && current.secondsSince1970 - m_codexAsked->secondsSince1970 < codexAskSpacing)
        return;
    // Looked up before the time is noted, so a missing executable doesn't use up the 60 seconds.
    const auto executable = m_codexPath();
    if (!executable)
        return;
    m_askingCodex = true;
    m_codexAsked = current;
    ++m_counts.codexAsks;
    const int64_t generation = m_generation;
    std::weak_ptr<AIUsageEngine> weak = weak_from_this();
    // The closure takes copies of the asker, path and names, because the ask may block on another
    // thread while the engine changes or goes away.
    m_runInBackground([weak, ask = m_askAppServer, executable = *executable,
                          name = m_configuration.clientName, title = m_configuration.clientTitle,
                          generation] {
        auto answer = ask(executable, name, title);
        Queue::main().async([weak, answer = std::move(answer), generation] {
            if (const auto engine = weak.lock())
                engine->applyCodexAnswer(answer, generation);
        });
    });
}

void AIUsageEngine::applyCodexAnswer(const std::optional<AIUsageReport> &answer, int64_t generation)
{
    // Cleared before the stale check; otherwise a result dropped after reset() would block further
    // asks.
    m_askingCodex = false;
    if (generation != m_generation || m_demands.empty())
        return;
    auto copy = m_snapshot.value();
    copy.codexChecked = true;
    // A failed ask or one without limits still marks Codex as checked but leaves the held report
    // as it is.
    if (answer && !answer->limits.empty()) {
        const auto found = copy.reports.find(AIUsageTool::codex);
        const auto held = found == copy.reports.end() ? std::nullopt : std::optional(found->second);
        auto report = newerCodexReport(held, *answer);
        // The last activity comes from the reader, so it is carried over from the held report
        // whichever limits won.
        report.lastActive = held ? held->lastActive : std::nullopt;
        copy.reports.insert_or_assign(AIUsageTool::codex, std::move(report));
    }
    publish(std::move(copy));
    scheduleCodexReset();
}

void AIUsageEngine::scheduleCodexReset()
{
    if (m_codexReset)
        m_codexReset->cancel();
    m_codexReset.reset();
    // snapshot() returns a reference, so this iterator and the end() below belong to the same map.
    // Nothing may publish between the two.
    const auto report = snapshot().reports.find(AIUsageTool::codex);
    if (!isRunning() || !combinedDemand().asksCodex || report == snapshot().reports.end())
        return;
    const Date current = now();
    // Limits marked notStarted are passed over, so their reset dates don't set the timer.
    const auto reset = earliestResetAfter(
        report->second.limits, current, [](const AIUsageLimit &limit) { return !limit.notStarted; });
    if (!reset)
        return;
    // A reset 30 seconds away gives a wait of 35. As the reset is strictly later than now, the sum
    // already exceeds the floor of 1, which would matter only with a smaller margin.
    const double wait = std::max(
        shortestResetWait, reset->secondsSince1970 - current.secondsSince1970 + codexResetMargin);
    std::weak_ptr<AIUsageEngine> weak = weak_from_this();
    // When it fires, the time of the last ask is cleared first, so that the 60-second spacing
    // can't swallow the ask this timer was set for.
    m_codexReset = Queue::main().asyncAfter(wait, [weak] {
        if (const auto engine = weak.lock()) {
            engine->m_codexAsked.reset();
            engine->askCodex();
        }
    });
}

// Reset and refresh

void AIUsageEngine::reset()
{
    // Raised first, so that reads and asks still under way are dropped on return, and slots that
    // ask the host for its generation during their own reset already get the new one.
    ++m_generation;
    m_codexAsked.reset();
    for (const auto &[tool, slot] : m_slots)
        slot->reset();
    publish(AIUsageSnapshot {});
    onReaderQueue([](AIUsageReader &reader) { reader.forget(); });
}

void AIUsageEngine::refresh()
{
    m_codexAsked.reset();
    onReaderQueue([](AIUsageReader &reader) { reader.forgetStamps(); });
    readLimits(0);
    if (combinedDemand().asksCodex)
        askCodex();
    // Active slots recount everything at once; idle ones are left alone. The marking comes before
    // the scheduling, so the pass finds all of it marked.
    for (const auto &[tool, slot] : m_slots) {
        if (!slot->isActive())
            continue;
        slot->markAllChanged();
        slot->scheduleCount(0);
    }
}

// Token slots

bool AIUsageEngine::wantsTokens(AIUsageTool tool, Date at) const
{
    // Nothing is counted until a limits read has been applied and has found the tool installed.
    const auto &current = snapshot();
    if (!isRunning() || !current.looked
        || std::find(current.installed.begin(), current.installed.end(), tool) == current.installed.end())
        return false;
    switch (combinedDemand().tokens) {
    case Demand::Tokens::never:
        return false;
    case Demand::Tokens::always:
        return true;
    case Demand::Tokens::whenLimitsUnknown:
        break;
    }
    // Under whenLimitsUnknown, tools other than Claude are counted as if the demand were always.
    // Claude is counted while its session or week limit is missing at `at`: with a session limit
    // but no week limit the answer is true.
    if (tool != AIUsageTool::claude)
        return true;
    const auto claude = current.reports.find(AIUsageTool::claude);
    return claude == current.reports.end() || !claude->second.sessionLimit(at)
        || !claude->second.weekLimit(at);
}

void AIUsageEngine::updateTokenSlots()
{
    // One time serves both the timer and the slots, so the two can't disagree about a limit that
    // resets between two clock readings.
    const Date current = now();
    if (m_tokensCheck)
        m_tokensCheck->cancel();
    m_tokensCheck.reset();
    scheduleTokensCheck(current);
    for (const auto &[tool, slot] : m_slots)
        slot->setActive(wantsTokens(tool, current));
}

void AIUsageEngine::scheduleTokensCheck(Date current)
{
    // The timer is needed only while Claude's known limits keep its counting off, since time alone
    // can then turn it on. If it is already counted, there is nothing to wait for.
    if (!isRunning() || combinedDemand().tokens != Demand::Tokens::whenLimitsUnknown
        || !m_slots.contains(AIUsageTool::claude) || wantsTokens(AIUsageTool::claude, current))
        return;
    const auto claude = snapshot().reports.find(AIUsageTool::claude);
    if (claude == snapshot().reports.end())
        return;
    // Any limit's reset will do, even one that wantsTokens doesn't look at: waking too early only
    // runs updateTokenSlots again, which sets the next timer. A reset 40 seconds away gives a wait
    // of 41.
    const auto reset
        = earliestResetAfter(claude->second.limits, current, [](const AIUsageLimit &) { return true; });
    if (!reset)
        return;
    const double wait = std::max(
        shortestResetWait, reset->secondsSince1970 - current.secondsSince1970 + tokensCheckMargin);
    std::weak_ptr<AIUsageEngine> weak = weak_from_this();
    m_tokensCheck = Queue::main().asyncAfter(wait, [weak] {
        if (const auto engine = weak.lock())
            engine->updateTokenSlots();
    });
}

void AIUsageEngine::passStarted(AIUsageTool tool)
{
    ++m_counts.tokenCounts;
    // Only passes before the first applied count show as counting, so later recounts don't make
    // the published state flicker. The debug counter above still includes them.
    if (snapshot().counted.contains(tool) || snapshot().counting.contains(tool))
        return;
    auto copy = snapshot();
    copy.counting.insert(tool);
    publish(std::move(copy));
}

void AIUsageEngine::passApplied(AIUsageTool tool, const AIUsageTokenUse &use)
{
    auto copy = snapshot();
    copy.counting.erase(tool);
    copy.counted.insert(tool);
    // A pass may end after its tool has gone from the installed list; the count is noted, but no
    // report is brought back for it.
    if (std::find(copy.installed.begin(), copy.installed.end(), tool) != copy.installed.end()) {
        auto report = copy.reports.find(tool);
        if (report == copy.reports.end())
            report = copy.reports.emplace(tool, freshReport(tool, std::nullopt)).first;
        report->second.tokens = use;
    }
    publish(std::move(copy));
}

// Debug lines

std::array<std::string, 4> AIUsageEngine::debugDescription() const
{
    const auto combined = combinedDemand();
    // A missing watch and one that isn't armed both print as false.
    const auto armed = [](const std::unique_ptr<AIUsageFileWatch> &watch) {
        return boolText(watch && watch->isArmed());
    };
    // The map is ordered by enumerator, so the slots are sorted by id to list them by name.
    std::vector<std::pair<std::string_view, const TokenSlot *>> ordered;
    for (const auto &[tool, slot] : m_slots)
        ordered.emplace_back(AIUsageTools::id(tool), slot.get());
    std::sort(ordered.begin(), ordered.end());
    std::string tokens;
    const Date current = now();
    for (const auto &[name, slot] : ordered) {
        if (!tokens.empty())
            tokens += ", ";
        // The word tells whether the tool's tokens are wanted now, not whether a pass is running
        // at this moment.
        tokens += std::string(name) + " " + (wantsTokens(slot->tool(), current) ? "counting" : "idle")
            + " watch " + boolText(slot->isWatching());
    }
    return {
        "engine demands " + std::to_string(m_demands.size()) + " tokens "
            + std::string(Demand::name(combined.tokens)) + " asksCodex " + boolText(combined.asksCodex)
            + " awake " + boolText(m_activity.isActive()) + " running " + boolText(isRunning())
            + " tokensCheck " + boolText(m_tokensCheck != nullptr) + " codexReset "
            + boolText(m_codexReset != nullptr),
        "watching config " + armed(m_configWatch) + " settings " + armed(m_settingsWatch) + " bridge "
            + armed(m_bridgeWatch) + " codex " + boolText(m_codexWatch && m_codexWatch->isRunning()),
        "tokens " + tokens,
        "reads limits " + std::to_string(m_counts.limitReads) + " tokens "
            + std::to_string(m_counts.tokenCounts) + " codexAsks " + std::to_string(m_counts.codexAsks)
            + " askingCodex " + boolText(m_askingCodex) + " demo " + boolText(m_demo.value().has_value()),
    };
}

} // namespace tarnwick
