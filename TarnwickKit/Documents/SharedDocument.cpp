/*
 * Keeps a named document as a JSON file that several processes can share, guarded by a separate
 * lock file and stamped with a revision. Process-wide settings choose the folder, the namespace
 * and the lock waits, and SharedDocumentFile builds its paths from them once, when it is made. The
 * order for a change is lock, read, keepBeforeRewrite(), then write(), because write() takes no
 * lock itself. A change that could not be written goes to a pending copy, to be merged in later
 * through readPending(), applyPending() and settlePending(). Others learn of changes through a
 * distributed notification or a watch on the folder.
 */
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/FolderTreeWatch.h>
#include <TarnwickPlatform/Files/KeptFiles.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tarnwick {

namespace SharedDocuments {

namespace {

// The accessors below hold the mutex for one read or write and hand out copies, never references.
// The mutex is not recursive, so none of them may call another while holding it.
struct Settings
{
    std::mutex mutex;
    std::optional<std::string> namespaceName;
    std::optional<std::filesystem::path> rootOverride;
    double lockWaitLimit = defaultLockWaitLimit;
    double endingLockWait = defaultEndingLockWait;
    std::shared_ptr<DistributedNotifications> notifications;
};

// A function-local static is made on first use and its initialisation is thread-safe, so it works
// even when called from another static object's constructor.
Settings &settings()
{
    static Settings shared;
    return shared;
}

} // namespace

std::optional<std::string> namespaceName()
{
    std::lock_guard lock(settings().mutex);
    return settings().namespaceName;
}

void setNamespaceName(std::optional<std::string> name)
{
    std::lock_guard lock(settings().mutex);
    settings().namespaceName = std::move(name);
}

std::optional<std::filesystem::path> rootOverride()
{
    std::lock_guard lock(settings().mutex);
    return settings().rootOverride;
}

void setRootOverride(std::optional<std::filesystem::path> root)
{
    std::lock_guard lock(settings().mutex);
    settings().rootOverride = std::move(root);
}

double lockWaitLimit()
{
    std::lock_guard lock(settings().mutex);
    return settings().lockWaitLimit;
}

void setLockWaitLimit(double seconds)
{
    std::lock_guard lock(settings().mutex);
    settings().lockWaitLimit = seconds;
}

double endingLockWait()
{
    std::lock_guard lock(settings().mutex);
    return settings().endingLockWait;
}

void setEndingLockWait(double seconds)
{
    std::lock_guard lock(settings().mutex);
    settings().endingLockWait = seconds;
}

void spendEndingLockWait(double seconds)
{
    std::lock_guard lock(settings().mutex);
    settings().endingLockWait = std::max(0.0, settings().endingLockWait - seconds);
}

std::shared_ptr<DistributedNotifications> notifications()
{
    {
        // The inner block releases the mutex before DistributedNotifications::shared() runs, so no
        // outside code is called while it is held.
        std::lock_guard lock(settings().mutex);
        if (settings().notifications)
            return settings().notifications;
    }
    return DistributedNotifications::shared();
}

void setNotifications(std::shared_ptr<DistributedNotifications> centre)
{
    std::lock_guard lock(settings().mutex);
    settings().notifications = std::move(centre);
}

// Goes down the path one component at a time. For a folder that already exists mkdir fails, and
// its permissions are left alone. Errors are not reported here; they show when a file in the
// folder is opened.
void createPrivateFolders(const std::filesystem::path &folder)
{
    std::filesystem::path partial;
    for (const auto &component : folder) {
        partial /= component;
        // The umask can take bits away from the mode given to mkdir, so the mode is set again, but
        // only on a folder made just now.
        if (::mkdir(partial.c_str(), 0700) == 0)
            ::chmod(partial.c_str(), 0700);
    }
}

// Asking for the folder also creates it. With the root R and the namespace "trial" the result is
// R/Tarnwick/Shared/trial.
std::filesystem::path folderURL()
{
    auto folder = rootOverride().value_or(XdgPaths::applicationSupport()) / "Tarnwick" / "Shared";
    if (const auto name = namespaceName())
        folder /= *name;
    createPrivateFolders(folder);
    return folder;
}

// The namespace goes into the object as it goes into the path, so "trial/countdowns" and
// "countdowns" are different documents to listeners.
std::string notificationObject(std::string_view name)
{
    if (const auto prefix = namespaceName())
        return *prefix + "/" + std::string(name);
    return std::string(name);
}

void postChange(std::string_view name)
{
    SharedDocumentNotifications::post(notifications(), name);
}

} // namespace SharedDocuments

namespace SharedDocumentNotifications {

// All documents share one notification name and the object tells them apart. It is worked out on
// each delivery, so a namespace set after observing is respected.
Subscription observe(const std::shared_ptr<DistributedNotifications> &centre, std::string name,
    std::function<void()> reload)
{
    return centre->observe(SharedDocuments::changedNotification,
        [name = std::move(name), reload = std::move(reload)](
            const std::optional<std::string> &object) {
            if (object && *object == SharedDocuments::notificationObject(name))
                reload();
        });
}

void post(const std::shared_ptr<DistributedNotifications> &centre, std::string_view name)
{
    centre->post(SharedDocuments::changedNotification, SharedDocuments::notificationObject(name));
}

namespace {

// A write is a few events (the temporary made, written, renamed over the file): one look after
// them is enough.
constexpr double fileWatchLatency = 0.05;

// Holds the bare file name; the folder is the key under which its WatchedFolder is stored.
struct WatchedFile
{
    std::string name;
    std::function<void()> changed;
};

// One watch serves every registered file of a folder. It starts with the first registration and
// ends when `files` becomes empty.
struct WatchedFolder
{
    std::shared_ptr<FolderTreeWatch> watch;
    std::map<std::uint64_t, WatchedFile> files;
};

// Main thread only; never destroyed, as documents may end after static objects would.
struct FileWatches
{
    std::map<std::string, WatchedFolder> folders;
    std::uint64_t lastID = 0;
};

FileWatches &fileWatches()
{
    static auto *const shared = new FileWatches;
    return *shared;
}

// A rescan counts as a change to each file, whatever paths it lists. Otherwise only the last part
// of a path is compared, which is enough because the watch covers a single folder.
bool names(const FolderTreeChange &change, const std::string &name)
{
    return change.rescan || std::any_of(change.paths.begin(), change.paths.end(), [&](const std::string &path) {
        return std::filesystem::path(path).filename() == name;
    });
}

// A handler may end documents, and so cancel registrations, while the others wait their turn.
void deliver(const std::string &folder, const FolderTreeChange &change)
{
    const auto watched = fileWatches().folders.find(folder);
    if (watched == fileWatches().folders.end())
        return;
    // Ids are gathered before any handler runs, since a handler may add or remove registrations
    // and so change the map being walked.
    std::vector<std::uint64_t> told;
    for (const auto &[id, file] : watched->second.files) {
        if (names(change, file.name))
            told.push_back(id);
    }
    for (const auto id : told) {
        // Folder and id are looked up afresh for each handler, because an earlier one may have
        // cancelled this registration or the last one in the folder.
        const auto still = fileWatches().folders.find(folder);
        if (still == fileWatches().folders.end())
            return;
        // The function is copied before it is called, so a handler that cancels its own
        // registration does not destroy the function it is running in.
        const auto file = still->second.files.find(id);
        if (file != still->second.files.end())
            std::function<void()>(file->second.changed)();
    }
}

void unwatch(const std::string &folder, std::uint64_t id)
{
    auto &folders = fileWatches().folders;
    const auto watched = folders.find(folder);
    if (watched == folders.end())
        return;
    watched->second.files.erase(id);
    if (!watched->second.files.empty())
        return;
    // Ended on the next turn: the last document may go from within the watch's own delivery.
    Queue::main().async([watch = std::move(watched->second.watch)] { });
    // The watch has already been moved out, so erasing the entry does not end it here, and a later
    // watchFile() for the folder starts a new one.
    folders.erase(watched);
}

} // namespace

// The returned Subscription stands for one registration, not for the watch. Calls for several
// files in one folder share the watch but are cancelled separately.
Subscription watchFile(const std::filesystem::path &file, std::function<void()> changed)
{
    const std::string folder = file.parent_path().string();
    auto &watched = fileWatches().folders[folder];
    const std::uint64_t id = ++fileWatches().lastID;
    watched.files.emplace(id, WatchedFile { file.filename().string(), std::move(changed) });
    // The file is registered before the watch starts, so the first change delivered already finds
    // it.
    if (!watched.watch) {
        FolderTreeWatch::Options options;
        options.latency = fileWatchLatency;
        options.depth = FolderTreeWatch::Depth::folderOnly;
        watched.watch = FolderTreeWatch::start(
            { folder }, std::move(options), [folder](const FolderTreeChange &change) { deliver(folder, change); });
    }
    // Captures the folder and the id rather than a reference into the map, so cancelling after the
    // entry has gone finds nothing and does no harm.
    return Subscription([folder, id] { unwatch(folder, id); });
}

} // namespace SharedDocumentNotifications

namespace {

// Tells one state of a file from another without reading its contents. Replacing by rename brings
// in a different inode, which shows even when size and time agree. The time is in nanoseconds: 5 s
// and 7 ns become 5,000,000,007.
SharedDocumentFile::Version versionOf(const struct stat &status)
{
    return { static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec };
}

constexpr std::string_view beforeRewriteLabel = "before-rewrite";
// A pending change that gave way to newer ones made elsewhere.
constexpr std::string_view unsavedLabel = "unsaved";

std::string whatOf(const std::string &name)
{
    return "the shared document \"" + name + "\"";
}

} // namespace

SharedDocumentFile::Lock::~Lock()
{
    // A negative descriptor means this object holds no lock, so there is nothing to release.
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

// For "countdowns" the files are countdowns.json, .countdowns.lock and .countdowns.pending.json.
// The lock has a file of its own because flock belongs to the opened file, and a document replaced
// by rename would leave the lock on the old one. The paths are fixed here, so later changes of
// root or namespace do not move this document.
SharedDocumentFile::SharedDocumentFile(std::string name, std::size_t largestFile)
    : m_name(std::move(name))
    , m_largestFile(largestFile)
{
    const auto folder = SharedDocuments::folderURL();
    m_url = folder / (m_name + ".json");
    m_lockURL = folder / ("." + m_name + ".lock");
    m_pendingURL = folder / ("." + m_name + ".pending.json");
    AtomicFile::removeStaleTemporaries(m_url, staleTemporaryAge);
    AtomicFile::removeStaleTemporaries(m_pendingURL, staleTemporaryAge);
}

std::variant<SharedDocumentFile::Lock, SharedDocumentFailure> SharedDocumentFile::lock() const
{
    return lock(SharedDocuments::lockWaitLimit());
}

// The time spent waiting is taken off the shared ending budget, so many documents closing together
// do not each wait in full. With nothing left the lock is still tried once, as lock() looks at the
// deadline only after a first attempt.
std::variant<SharedDocumentFile::Lock, SharedDocumentFailure> SharedDocumentFile::lockAtEnd() const
{
    const auto start = std::chrono::steady_clock::now();
    auto taken = lock(SharedDocuments::endingLockWait());
    SharedDocuments::spendEndingLockWait(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return taken;
}

// The two failures differ: lockBusy means another holder kept the lock until the deadline,
// lockUnavailable that the lock file could not be opened or locked at all.
std::variant<SharedDocumentFile::Lock, SharedDocumentFailure> SharedDocumentFile::lock(double wait) const
{
    using namespace std::chrono;
    // A folder deleted under the running program is made again, so changes save again.
    SharedDocuments::createPrivateFolders(m_lockURL.parent_path());
    // Never blocks, whatever has taken the lock file's place.
    const int fd = ::open(m_lockURL.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return SharedDocumentFailure { SharedDocumentWrite::lockUnavailable, AtomicFile::failureOf(errno) };
    // Polled rather than blocked on, so the wait has a limit; the pause grows from 50 µs so a
    // lock held for one small write is taken almost at once.
    const auto deadline = steady_clock::now()
        + duration_cast<steady_clock::duration>(duration<double>(wait));
    steady_clock::duration pause = microseconds(50);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Lock(fd);
        // Saved at once, as the calls that follow may change errno.
        const int error = errno;
        if (error == EINTR)
            continue;
        const auto now = steady_clock::now();
        if (error != EWOULDBLOCK || now >= deadline) {
            ::close(fd);
            if (error == EWOULDBLOCK)
                return SharedDocumentFailure { SharedDocumentWrite::lockBusy, AtomicFile::Failure::lockHeld };
            return SharedDocumentFailure { SharedDocumentWrite::lockUnavailable, AtomicFile::failureOf(error) };
        }
        // The pause doubles from 50 µs through 100, 200 and so on to 3200, then stays at 5000. The
        // last one is cut to the time left, so the sleep asked for does not run past the deadline.
        std::this_thread::sleep_for(std::min(pause, deadline - now));
        pause = std::min<steady_clock::duration>(pause * 2, milliseconds(5));
    }
}

namespace {

// flock(LOCK_EX) as the store's lock is meant: waiting as long as another app holds it.
std::variant<SharedDocumentFile::Lock, SharedDocumentFailure> waitedLock(const std::filesystem::path &lockURL)
{
    SharedDocuments::createPrivateFolders(lockURL.parent_path());
    const int fd = ::open(lockURL.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return SharedDocumentFailure { SharedDocumentWrite::lockUnavailable, AtomicFile::failureOf(errno) };
    // O_NONBLOCK above affects only the opening; without LOCK_NB this flock blocks. A signal may
    // interrupt it, which is no failure, so it is tried again.
    while (::flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        if (error != EINTR) {
            ::close(fd);
            return SharedDocumentFailure { SharedDocumentWrite::lockUnavailable, AtomicFile::failureOf(error) };
        }
    }
    return SharedDocumentFile::Lock(fd);
}

} // namespace

// The thread is never joined: at the program's end one still waiting is left behind, and the
// lock it may take then goes with the process.
std::shared_ptr<SharedDocumentFile::LockWait> SharedDocumentFile::waitForFreeLock(LockFreed freed) const
{
    // The wait object is shared by the thread, the queued block and the caller. `freed` runs on
    // the main queue, and only if end() returns true there. A null result means the thread could
    // not be started and `freed` will not be called.
    auto wait = std::make_shared<LockWait>();
    try {
        // The lock path is copied into the thread, which may outlive this SharedDocumentFile.
        std::thread([wait, lockURL = m_lockURL, freed = std::move(freed)] {
            std::optional<SharedDocumentFailure> failure;
            // Taken only to learn that it is free, and let go at once.
            if (auto outcome = waitedLock(lockURL); auto *failed = std::get_if<SharedDocumentFailure>(&outcome))
                failure = *failed;
            // The lock went with `outcome` at the end of the if statement, so `freed` can take it
            // for itself.
            Queue::main().async([wait, freed, failure] {
                if (wait->end())
                    freed(failure);
            });
        }).detach();
    } catch (const std::system_error &) {
        return nullptr;
    }
    return wait;
}

// A missing file gives a default Read. One that cannot be read or is too large stays where it is
// and is reported, while one that was read but makes no sense is damaged and may be moved aside.
// The caller passes whether it already holds the lock, as moving aside needs it.
SharedDocumentFile::Read SharedDocumentFile::read(const DecodeValue &decode, LockState lock) const
{
    using Status = AtomicFile::LimitedRead::Status;
    struct stat opened
    {
    };
    auto file = AtomicFile::read(m_url, m_largestFile, opened);
    if (file.status == Status::missing) {
        // Forgetting the reported version lets a later unreadable file be reported again.
        m_saidUnreadable.reset();
        return {};
    }
    Read read { Read::Status::unreadable, file.failure, 0, std::nullopt, versionOf(opened) };
    if (file.status == Status::tooLarge)
        read.failure = AtomicFile::Failure::tooLarge;
    if (file.status != Status::read) {
        sayUnreadableOnce(read.version, read.failure);
        return read;
    }
    m_saidUnreadable.reset();
    // Counts as damaged until the parse, the revision and the decoding have all succeeded.
    read.status = Read::Status::damaged;
    if (const auto envelope = SharedJSON::parse(file.bytes)) {
        const auto *revision = SharedJSON::field(*envelope, "revision");
        const auto stored = revision ? SharedJSON::integer(*revision) : std::nullopt;
        const auto value = envelope->is_object() ? envelope->find("value") : envelope->end();
        // The decoder runs only when both a whole-number revision and a value are there; an
        // envelope holding a value alone is treated as damaged.
        const auto decoding
            = stored && value != envelope->end() ? decode(*value) : Decoding::failed;
        if (decoding != Decoding::failed) {
            read.status = Read::Status::read;
            read.revision = *stored;
            // The envelope holds only its two keys; anything more is dropped by a write too.
            if (decoding == Decoding::dropsSome || envelope->size() != 2)
                read.droppedByRewrite = std::move(file.bytes);
            return read;
        }
    }
    moveAsideIfStill(read.version, lock);
    return read;
}

// Reading the same unreadable file again stays quiet; a file whose version has changed is reported
// anew.
void SharedDocumentFile::sayUnreadableOnce(const Version &version, AtomicFile::Failure failure) const
{
    if (m_saidUnreadable == version)
        return;
    m_saidUnreadable = version;
    KeptFiles::say({ whatOf(m_name), m_url,
        failure == AtomicFile::Failure::tooLarge ? KeptFiles::Kept::Outcome::leftTooLarge
                                                 : KeptFiles::Kept::Outcome::leftUnreadable,
        failure });
}

// One stat without opening the file, for comparison with the version of an earlier read. Nothing
// is returned for a missing file and for any other stat error alike.
std::optional<SharedDocumentFile::Version> SharedDocumentFile::currentVersion() const
{
    struct stat current
    {
    };
    if (::stat(m_url.c_str(), &current) != 0)
        return std::nullopt;
    return versionOf(current);
}

void SharedDocumentFile::sayRestored() const
{
    KeptFiles::say({ whatOf(m_name), m_url, KeptFiles::Kept::Outcome::restored });
}

// The base is stored next to the value so that a later merge can tell what this document changed
// from what it merely held.
void SharedDocumentFile::keepPending(const EncodeValue &base, const EncodeValue &value) const
{
    SharedJSON::JSON copy = SharedJSON::JSON::object();
    base(copy["base"]);
    value(copy["value"]);
    // Another document of the name that ended before this one keeps its change in the copy too.
    if (const auto earlier = readPending()) {
        bool conflicted = false;
        // The earlier copy's change is merged into this document's value, and the result replaces
        // that value before the file is written over.
        applyPending(
            earlier->bytes, [&](nlohmann::json &json) { json = copy["value"]; },
            [&](const nlohmann::json &merged) { copy["value"] = merged; }, conflicted);
    }
    const auto bytes = SharedJSON::encode(copy);
    // replace() returns a failure, so an empty result means the copy was written. Failing to
    // encode and failing to write are both reported as notWritten.
    if (bytes && !AtomicFile::replace(m_pendingURL, *bytes, m_url))
        KeptFiles::say({ whatOf(m_name), m_pendingURL, KeptFiles::Kept::Outcome::keptForNextStart });
    else
        KeptFiles::say({ whatOf(m_name), m_url, KeptFiles::Kept::Outcome::notWritten });
}

// A missing, oversized or unparsable copy, or one without "value", gives nothing. "base" is not
// required, as applyPending() manages without it. With a limit of 1000 bytes, up to 2064 are read.
std::optional<SharedDocumentFile::PendingCopy> SharedDocumentFile::readPending() const
{
    // A copy holds the value twice, each within the document's own limit.
    struct stat opened
    {
    };
    auto file = AtomicFile::read(m_pendingURL, 2 * m_largestFile + 64, opened);
    if (file.status != AtomicFile::LimitedRead::Status::read)
        return std::nullopt;
    const auto copy = SharedJSON::parse(file.bytes);
    if (!copy || !SharedJSON::field(*copy, "value"))
        return std::nullopt;
    return PendingCopy { std::move(file.bytes), versionOf(opened) };
}

// Clears the pending file once its change has been dealt with. After a conflict the copy is first
// kept under the "unsaved" label; if that fails the pending file stays, so the change is not lost.
void SharedDocumentFile::settlePending(const PendingCopy &copy, bool conflicted) const
{
    std::optional<std::filesystem::path> kept;
    if (conflicted) {
        kept = AtomicFile::keepCopy(m_url, unsavedLabel, copy.bytes);
        if (!kept)
            return;
        AtomicFile::pruneCopies(m_url, unsavedLabel, keptRewriteCopies);
    }
    struct stat current
    {
    };
    // Removed only if it is still the version that was read. A pending copy written since then
    // stays for the next time.
    if (::stat(m_pendingURL.c_str(), &current) == 0 && versionOf(current) == copy.version)
        ::unlink(m_pendingURL.c_str());
    if (kept)
        KeptFiles::say({ whatOf(m_name), *kept, KeptFiles::Kept::Outcome::partlyWrittenAtStart });
    else
        KeptFiles::say({ whatOf(m_name), m_url, KeptFiles::Kept::Outcome::writtenAtStart });
}

// Hands the pending base, the pending value and the current value to one merge, then passes the
// result to `take`. If the copy cannot be used, `take` is not called and `conflicted` is left as
// it was. A copy without a base is merged against JSON null.
void SharedDocumentFile::applyPending(
    const std::string &copy, const EncodeValue &encode, const TakeValue &take, bool &conflicted)
{
    const auto parsed = SharedJSON::parse(copy);
    const auto *value = parsed ? SharedJSON::field(*parsed, "value") : nullptr;
    if (!value)
        return;
    const auto *base = SharedJSON::field(*parsed, "base");
    SharedJSON::JSON current;
    encode(current);
    take(SharedJSON::mergeChanges(base ? *base : SharedJSON::JSON(), *value, current, conflicted));
}

// Writers replace the file only under the lock, so under it the path cannot change between the
// check and the move: a good file written since the read is never the one moved aside.
void SharedDocumentFile::moveAsideIfStill(const Version &version, LockState lock) const
{
    // Declared outside the block so that a lock taken here is held until the function returns,
    // past both the check and the move.
    std::optional<std::variant<Lock, SharedDocumentFailure>> taken;
    // A caller that holds the lock must say so: flock treats a second opening of the file as
    // another holder, so locking again would wait on itself until the limit.
    if (lock == LockState::notHeld) {
        taken.emplace(this->lock());
        if (std::holds_alternative<SharedDocumentFailure>(*taken))
            return;
    }
    struct stat current
    {
    };
    // A version that was already set aside is not moved again, and a file that changed since the
    // read is left in place.
    if (::stat(m_url.c_str(), &current) != 0 || versionOf(current) != version
        || m_setAside == version)
        return;
    std::size_t olderCopiesRemoved = 0;
    if (const auto kept = AtomicFile::moveAside(m_url, &olderCopiesRemoved)) {
        m_setAside = version;
        KeptFiles::say({ whatOf(m_name), *kept, KeptFiles::Kept::Outcome::startedAfresh,
            AtomicFile::Failure::other, olderCopiesRemoved ? AtomicFile::keptBrokenCopies : 0 });
    }
}

// Returns true when there is nothing to save or this version has been saved already. False means
// the copy failed, and writing anyway would lose what the decoder could not keep.
bool SharedDocumentFile::keepBeforeRewrite(const Read &read) const
{
    if (!read.droppedByRewrite || m_keptBeforeRewrite == read.version)
        return true;
    const auto kept = AtomicFile::keepCopy(m_url, beforeRewriteLabel, *read.droppedByRewrite);
    if (!kept)
        return false;
    // Remembered only after the copy exists, so a failed attempt is made again, while a repeated
    // write after the same read adds no second copy.
    m_keptBeforeRewrite = read.version;
    const auto olderCopiesRemoved = AtomicFile::pruneCopies(m_url, beforeRewriteLabel, keptRewriteCopies);
    KeptFiles::say({ whatOf(m_name), *kept, KeptFiles::Kept::Outcome::copyKept,
        AtomicFile::Failure::other, olderCopiesRemoved ? keptRewriteCopies : 0 });
    return true;
}

// Encodes the decoded value again and checks that the outcome covers the JSON it came from, which
// shows whether a rewrite would lose anything.
bool SharedDocumentFile::keepsAll(const nlohmann::json &read, const EncodeValue &encode)
{
    SharedJSON::JSON written;
    encode(written);
    return SharedJSON::covers(written, read);
}

// Neither takes the lock nor compares revisions; the caller must hold the lock from its read until
// this returns, or another writer's change could be overwritten.
std::optional<SharedDocumentFailure> SharedDocumentFile::write(
    std::int64_t revision, const EncodeValue &encode) const
{
    SharedJSON::JSON envelope = SharedJSON::JSON::object();
    envelope["revision"] = revision;
    encode(envelope["value"]);
    const auto bytes = SharedJSON::encode(envelope);
    // Encoding finishes before the file is touched, so a value that cannot be encoded leaves the
    // stored document as it was.
    if (!bytes)
        return SharedDocumentFailure { SharedDocumentWrite::unencodable, AtomicFile::Failure::other };
    if (const auto failure = AtomicFile::replace(m_url, *bytes))
        return SharedDocumentFailure { SharedDocumentWrite::writeFailed, *failure };
    return std::nullopt;
}

// Adding 1 to the largest value would overflow, which is undefined for signed integers, so it goes
// round to 1: 7 gives 8 and the maximum gives 1. It skips 0, the revision a Read carries when the
// file could not be used. After going round, a newer revision is the smaller number.
std::int64_t SharedDocumentFile::nextRevision(std::int64_t revision)
{
    return revision == std::numeric_limits<std::int64_t>::max() ? 1 : revision + 1;
}

} // namespace tarnwick
