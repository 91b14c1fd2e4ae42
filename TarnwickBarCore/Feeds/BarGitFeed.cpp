/*
 * Turns the list of wanted folders into published rows of repository state. setWanted() lays out
 * the rows and starts the watch and the timer. A change passes through foldersChanged(),
 * repository() and scheduleRead() to read(), while the timer, a wake and refreshStale() call
 * read() directly for the folders that are due. read() sends the git work to the feed's queue, and
 * the result returns over the main queue to apply(), which publishes it. Callbacks hold the feed
 * weakly, so none of them keeps it alive.
 */
#include <TarnwickBarCore/Feeds/BarGitFeed.h>

#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace tarnwick {

namespace {

// The folder's path with symbolic links resolved; the folder itself when that fails.
std::string realPath(const std::string &folder)
{
    std::error_code error;
    const auto resolved = std::filesystem::canonical(folder, error);
    return error ? folder : resolved.string();
}

bool lies(const std::string &path, const std::string &folder)
{
    if (path == folder)
        return true;
    // The closing slash keeps siblings apart: "/a/bc" does not lie in "/a/b".
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    return path.starts_with(prefix);
}

std::vector<std::string_view> components(std::string_view rest)
{
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        // Empty parts are skipped, so "/.git//HEAD" gives ".git" and "HEAD". The parts are views
        // into the caller's text and must not outlive it.
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

RepositoryState noGitState()
{
    RepositoryState state;
    state.problem = RepositoryProblem::of(RepositoryProblem::Kind::noGit);
    state.read = true;
    return state;
}

} // namespace

// Names are compared with whole path components at any depth below the repository, and case
// counts: "build" and "Build" both need an entry, and "builds" is not ignored.
const std::set<std::string_view> &BarGitFeed::ignoredFolders()
{
    static const std::set<std::string_view> names { "node_modules", ".build", "DerivedData",
        ".next", ".nuxt", ".turbo", ".cache", ".gradle", "target", "dist", "build", "Build",
        ".venv", "venv", "__pycache__", "Pods", ".swiftpm" };
    return names;
}

// Compared with the component right after a leading ".git", so ".git/objects/ab" causes no read
// while ".git/HEAD" still does.
const std::set<std::string_view> &BarGitFeed::ignoredGitFolders()
{
    static const std::set<std::string_view> names { "objects", "logs", "lfs", "hooks" };
    return names;
}

const std::shared_ptr<BarGitFeed> &BarGitFeed::shared()
{
    static const auto feed = make(Timing {});
    return feed;
}

std::shared_ptr<BarGitFeed> BarGitFeed::make(Timing timing)
{
    return make(timing, {});
}

std::shared_ptr<BarGitFeed> BarGitFeed::make(Timing timing, Environment environment)
{
    auto feed = std::make_shared<BarGitFeed>(Passkey {}, timing, std::move(environment));
    std::weak_ptr<BarGitFeed> weak = feed;
    // Registered here and not in the constructor, because a weak pointer to the feed exists only
    // once a shared pointer owns it.
    feed->m_environment.activity->onWake([weak] {
        if (const auto owner = weak.lock())
            owner->readMissed();
    });
    return feed;
}

BarGitFeed::BarGitFeed(Passkey, Timing timing, Environment environment)
    : m_timing(timing)
    , m_environment(std::move(environment))
{
    auto &env = m_environment;
    // The activity must be settled first, since the default isAwake below captures the pointer.
    if (!env.activity)
        env.activity = &TarnwickActivity::shared();
    if (!env.isAwake)
        env.isAwake = [activity = env.activity] { return activity->isActive(); };
    if (!env.clock)
        env.clock = &Clock::system();
    if (!env.queue)
        env.queue = std::make_shared<SerialQueue>(std::string(queueLabel));
    if (!env.locateGit)
        env.locateGit = [] { return RepositoryReader::gitPath(); };
    if (!env.read) {
        env.read = [](const std::string &folder, const std::string &git,
                       const std::optional<std::string> &gitFolder) {
            return RepositoryReader::read(folder, git, gitFolder);
        };
    }
}

Subscription BarGitFeed::subscribeToRepositories(
    Published<std::vector<BarGitRepository>>::Handler handler)
{
    return m_repositories.subscribe(std::move(handler));
}

std::optional<Date> BarGitFeed::lastRead(const std::string &folder) const
{
    const auto found = m_lastRead.find(folder);
    if (found == m_lastRead.end())
        return std::nullopt;
    return found->second;
}

// The order of the list counts as a change: a reordered list gives reordered rows and a new watch,
// but reads nothing. Folders that stay keep their state, so their rows do not fall back to unread.
void BarGitFeed::setWanted(bool wanted, const std::vector<std::string> &paths)
{
    const bool listChanged = paths != m_paths;
    const bool flagChanged = wanted != m_isWanted;
    if (!listChanged && !flagChanged)
        return;
    std::vector<std::string> added;
    for (const auto &path : paths) {
        if (std::find(m_paths.begin(), m_paths.end(), path) == m_paths.end())
            added.push_back(path);
    }
    m_paths = paths;
    m_isWanted = wanted;
    std::map<std::string, std::optional<RepositoryState>> states;
    for (const auto &row : m_repositories.value())
        states[row.path] = row.state;
    if (!wanted) {
        stop();
        return;
    }
    std::vector<BarGitRepository> rows;
    for (const auto &path : m_paths) {
        const auto found = states.find(path);
        rows.emplace_back(path, found == states.end() ? std::nullopt : found->second);
    }
    m_repositories.setIfChanged(std::move(rows));
    std::erase_if(m_lastRead, [this](const auto &entry) { return !isListed(entry.first); });
    startWatch();
    startFallbackTimer();
    // Turning the feed on reads the whole list, since stop() emptied the rows; a change of list
    // alone reads just the folders new to it.
    for (const auto &folder : flagChanged ? m_paths : added)
        read(folder);
}

void BarGitFeed::startWatch()
{
    std::weak_ptr<BarGitFeed> weak = weak_from_this();
    // Replacing the old watch destroys it, which ends its events. When the new one cannot start,
    // the fallback timer still brings reads.
    m_watch = std::make_unique<BarFolderWatch>(
        m_paths, watchLatency,
        [weak](const std::vector<std::string> &paths, bool rescan) {
            if (const auto feed = weak.lock())
                feed->foldersChanged(paths, rescan);
        },
        m_environment.watchSource);
    m_watch->start();
}

void BarGitFeed::startFallbackTimer()
{
    std::weak_ptr<BarGitFeed> weak = weak_from_this();
    m_fallbackTimer
        = std::make_unique<RepeatingTimer>(m_timing.fallback, fallbackTolerance, [weak] {
              if (const auto feed = weak.lock())
                  feed->fallbackTick();
          });
}

// The list itself stays, so the same paths with wanted set again count as a flag change and are
// all read. A read under way is not cancelled: its folder remains in m_reading until apply()
// removes it, which keeps a quick restart from reading it twice at once.
void BarGitFeed::stop()
{
    m_isWanted = false;
    m_watch.reset();
    m_fallbackTimer.reset();
    for (const auto &[folder, item] : m_scheduled)
        item->cancel();
    m_scheduled.clear();
    m_missed.clear();
    m_lastRead.clear();
    m_repositories.setIfChanged({});
}

bool BarGitFeed::isListed(const std::string &folder) const
{
    return std::find(m_paths.begin(), m_paths.end(), folder) != m_paths.end();
}

double BarGitFeed::sinceLastRead(const std::string &folder) const
{
    const auto found = m_lastRead.find(folder);
    // Infinity makes a folder that was never read pass every age test, and in scheduleRead() it
    // turns the spacing term negative so that the settle time decides.
    if (found == m_lastRead.end())
        return std::numeric_limits<double>::infinity();
    return m_environment.clock->now().secondsSince(found->second);
}

void BarGitFeed::read(const std::string &folder)
{
    // A scheduled or missed read can come due after its folder has left the list, so this is
    // checked here and not just by the callers.
    if (!m_isWanted || !isListed(folder) || m_reading.contains(folder))
        return;
    if (!m_environment.isAwake()) {
        m_missed.insert(folder);
        return;
    }
    m_reading.insert(folder);
    // Set at the start of the read, so the spacing runs from start to start and a slow read does
    // not lengthen it.
    m_lastRead[folder] = m_environment.clock->now();
    std::optional<std::string> gitFolder;
    for (const auto &row : m_repositories.value()) {
        if (row.path == folder && row.state)
            gitFolder = row.state->gitFolder;
    }
    std::weak_ptr<BarGitFeed> weak = weak_from_this();
    // The block runs on another queue, so it gets copies of what it needs and locks the feed only
    // back on the main queue. A git path found earlier is reused; otherwise the block looks for
    // one.
    m_environment.queue->async([weak, folder, git = m_git, gitFolder,
                                   locateGit = m_environment.locateGit,
                                   readFolder = m_environment.read] {
        const auto executable = git ? git : locateGit();
        const auto state = executable ? readFolder(folder, *executable, gitFolder) : noGitState();
        Queue::main().async([weak, folder, executable, state] {
            if (const auto feed = weak.lock())
                feed->apply(folder, executable, state);
        });
    });
}

void BarGitFeed::apply(
    const std::string &folder, const std::optional<std::string> &git, const RepositoryState &state)
{
    // Comes before the wanted check: a folder left in this set could not be read again after a
    // restart.
    m_reading.erase(folder);
    const bool noGit = state.problem && state.problem->kind == RepositoryProblem::Kind::noGit;
    // Without git the stored path is dropped, so the next read searches for it anew.
    m_git = noGit ? std::nullopt : git;
    if (!m_isWanted)
        return;
    auto rows = m_repositories.value();
    const auto row = std::find_if(rows.begin(), rows.end(),
        [&](const BarGitRepository &each) { return each.path == folder; });
    // The folder may have left the list during the read, and an equal state is not published
    // again.
    if (row == rows.end() || row->state == state)
        return;
    row->state = state;
    m_repositories.set(std::move(rows));
}

void BarGitFeed::foldersChanged(const std::vector<std::string> &paths, bool all)
{
    if (!m_isWanted)
        return;
    std::vector<std::string> folders;
    if (all) {
        folders = m_paths;
    } else {
        for (const auto &path : paths) {
            const auto folder = repository(path);
            if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end())
                folders.push_back(*folder);
        }
    }
    for (const auto &folder : folders)
        scheduleRead(folder);
}

// The first listed folder that holds the path settles the answer. The result is the folder as
// listed, even when the match came through its resolved path, because rows, times and scheduled
// reads are keyed by that spelling.
std::optional<std::string> BarGitFeed::repository(const std::string &containing) const
{
    for (const auto &folder : m_paths) {
        std::string base;
        if (lies(containing, folder)) {
            base = folder;
        } else {
            const auto real = realPath(folder);
            if (!lies(containing, real))
                continue;
            base = real;
        }
        // Just the part below the folder is tested, so a repository that itself lies inside a
        // folder named "build" is still read.
        const auto parts = components(std::string_view(containing).substr(base.size()));
        const bool ignored = std::any_of(parts.begin(), parts.end(),
            [](std::string_view part) { return ignoredFolders().contains(part); });
        if (ignored)
            return std::nullopt;
        if (parts.size() >= 2 && parts[0] == ".git" && ignoredGitFolders().contains(parts[1]))
            return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

void BarGitFeed::scheduleRead(const std::string &folder)
{
    // One pending read covers the changes that arrive before it runs, and they do not push it
    // back.
    if (m_scheduled.contains(folder))
        return;
    // With the default timing, a folder read 10 s ago waits 20 s (30 - 10), and one read 28 s ago
    // waits the settle time of 3 s, not 2.
    const double delay = std::max(m_timing.settle, m_timing.spacing - sinceLastRead(folder));
    std::weak_ptr<BarGitFeed> weak = weak_from_this();
    m_scheduled[folder] = Queue::main().asyncAfter(delay, [weak, folder] {
        const auto feed = weak.lock();
        if (!feed)
            return;
        // Removed before reading, so that a change arriving from now on can schedule another read.
        feed->m_scheduled.erase(folder);
        feed->read(folder);
    });
}

void BarGitFeed::fallbackTick()
{
    for (const auto &folder : std::vector(m_paths)) {
        // By default 0.9 * 600 = 540 s. Being below the period, it lets a folder read at the
        // previous tick pass even if this tick comes a little early, and skips one that a change
        // had read since.
        if (sinceLastRead(folder) >= fallbackShare * m_timing.fallback)
            read(folder);
    }
}

void BarGitFeed::refreshStale()
{
    if (!m_isWanted)
        return;
    for (const auto &folder : std::vector(m_paths)) {
        if (sinceLastRead(folder) > staleAfter)
            read(folder);
    }
}

void BarGitFeed::readMissed()
{
    if (!m_isWanted)
        return;
    // The set is emptied before the loop because read() adds the folder to it again if the feed is
    // still paused.
    for (const auto &folder : std::exchange(m_missed, {}))
        read(folder);
}

} // namespace tarnwick
