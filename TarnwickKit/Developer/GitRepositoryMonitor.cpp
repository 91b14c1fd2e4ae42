/*
 * Keeps the git states of the folders that clients want and publishes them when they change. A
 * demand starts the poller and reads the new paths at once; later rounds come through readWanted.
 * Each refresh marks its path as being read, runs the reader on the environment's queue and
 * returns to the main queue, where apply clears the mark and stores the result. Members are
 * touched only on the main side, and the queued work uses copies.
 */
#include <TarnwickKit/Developer/GitRepositoryMonitor.h>

#include <TarnwickKit/Developer/GitRepositoryReader.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

namespace tarnwick {

RepositoriesMonitor &RepositoriesMonitor::shared()
{
    // Never released: queued reads may still refer to it while the process ends.
    static const auto *const monitor = new std::shared_ptr<RepositoriesMonitor>(make({
        [] { return RepositoryReader::gitPath(); },
        [](const std::string &folder, const std::string &git,
           const std::optional<std::string> &gitFolder) {
            return RepositoryReader::read(folder, git, gitFolder);
        },
        [](const std::string &folder, const std::string &git) {
            return RepositoryReader::topFolder(folder, git);
        },
        std::make_shared<SerialQueue>(std::string(queueLabel)),
        &TarnwickActivity::shared(),
        &Clock::system(),
    }));
    return **monitor;
}

std::shared_ptr<RepositoriesMonitor> RepositoriesMonitor::make(Environment environment)
{
    // The private constructor rules out make_shared. Shared ownership is required, because refresh
    // and poller rely on weak_from_this.
    return std::shared_ptr<RepositoriesMonitor>(new RepositoriesMonitor(std::move(environment)));
}

RepositoriesMonitor::RepositoriesMonitor(Environment environment)
    : m_environment(std::move(environment))
{
}

Subscription RepositoriesMonitor::subscribeToStates(Published<States>::Handler handler)
{
    return m_states.subscribe(std::move(handler));
}

Subscription RepositoriesMonitor::subscribeToHasGit(Published<std::optional<bool>>::Handler handler)
{
    return m_hasGit.subscribe(std::move(handler));
}

std::set<std::string> RepositoriesMonitor::wantedPaths() const
{
    std::set<std::string> paths;
    for (const auto &[key, list] : m_wanted)
        paths.insert(list.begin(), list.end());
    return paths;
}

void RepositoriesMonitor::setWanted(const std::string &key,
                                    std::optional<std::vector<std::string>> paths)
{
    // Taken before the change, so that only paths no client wanted until now are read at once.
    // Replacing {a, b} with {b, c} refreshes c alone, and b waits for the next round.
    const auto before = wantedPaths();
    const bool wanted = paths.has_value();
    if (paths)
        m_wanted[key] = std::move(*paths);
    else
        m_wanted.erase(key);
    poller().setWanted(key, wanted);
    for (const auto &path : wantedPaths()) {
        if (!before.contains(path))
            refresh(path);
    }
}

void RepositoriesMonitor::refresh(const std::string &path)
{
    if (m_isDemo || m_reading.contains(path))
        return;
    m_reading.insert(path);
    std::optional<std::string> knownGitFolder;
    if (const auto state = states().find(path); state != states().end())
        knownGitFolder = state->second.gitFolder;
    // Captures copies and a weak pointer, so a queued read neither touches members off the main
    // thread nor keeps the monitor alive. The pointer is locked only back on the main queue.
    m_environment.queue->async([weak = weak_from_this(), environment = m_environment, git = m_git,
                                path, knownGitFolder] {
        const auto usedGit = git ? git : environment.locateGit();
        RepositoryState state = usedGit
            ? environment.read(path, *usedGit, knownGitFolder)
            : RepositoryState { std::nullopt, std::nullopt,
                                RepositoryProblem::of(RepositoryProblem::Kind::noGit), true,
                                std::nullopt };
        Queue::main().async([weak, path, usedGit, state = std::move(state)]() mutable {
            if (const auto monitor = weak.lock())
                monitor->apply(path, usedGit, std::move(state));
        });
    });
}

void RepositoriesMonitor::apply(const std::string &path, const std::optional<std::string> &git,
                                RepositoryState state)
{
    // Comes before the demo check: a read that finishes during a demo must still free its path, or
    // refresh would skip that path ever after.
    m_reading.erase(path);
    if (m_isDemo)
        return;
    // Forgetting the path makes the next refresh locate git again, which picks up a git that was
    // installed or moved meanwhile.
    const bool gitVanished = state.problem && state.problem->kind == RepositoryProblem::Kind::noGit;
    m_git = gitVanished ? std::nullopt : git;
    m_hasGit.setIfChanged(m_git.has_value());
    // An unchanged state isn't published again, so subscribers aren't woken by every polling
    // round.
    const auto stored = states().find(path);
    if (stored != states().end() && stored->second == state)
        return;
    States updated = states();
    updated[path] = std::move(state);
    m_states.set(std::move(updated));
}

void RepositoriesMonitor::refreshAll()
{
    poller().lookNow();
}

void RepositoriesMonitor::setDemo(std::optional<States> states)
{
    m_isDemo = states.has_value();
    m_states.set(states.value_or(States {}));
    m_hasGit.setIfChanged(m_isDemo ? std::optional<bool>(true) : std::nullopt);
    // Runs after the flag is cleared, since refresh returns early during a demo. The map is empty
    // by then, so these reads also ask git for its folder anew.
    if (!m_isDemo)
        poller().lookNow();
}

void RepositoriesMonitor::topFolder(const std::string &folder,
                                    std::function<void(std::optional<std::string>)> completion)
{
    // Doesn't capture the monitor, so completion is called even if the monitor is gone by then. A
    // git located here isn't stored in m_git.
    m_environment.queue->async([environment = m_environment, git = m_git, folder,
                                completion = std::move(completion)]() mutable {
        const auto usedGit = git ? git : environment.locateGit();
        auto top = usedGit ? environment.topFolder(folder, *usedGit) : std::nullopt;
        Queue::main().async([completion = std::move(completion), top = std::move(top)] {
            completion(top);
        });
    });
}

DevPoller &RepositoriesMonitor::poller()
{
    // Made on first use because weak_from_this doesn't work yet in the constructor. The callback
    // holds a weak pointer, as a strong one would form a cycle with m_poller. Activity and clock
    // must be set by now, as both are dereferenced.
    if (!m_poller) {
        m_poller = DevPoller::make(
            interval,
            [weak = weak_from_this()] {
                if (const auto monitor = weak.lock())
                    monitor->readWanted();
            },
            *m_environment.activity, *m_environment.clock);
    }
    return *m_poller;
}

void RepositoriesMonitor::readWanted()
{
    for (const auto &path : wantedPaths())
        refresh(path);
}

} // namespace tarnwick
