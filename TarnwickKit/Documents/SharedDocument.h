#pragma once

#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

class DistributedNotifications;

// What one locked read-modify-write did.
enum class SharedDocumentWrite {
    written, // the file holds the changed value at a new revision
    unchanged, // the change changed nothing; memory took the file's value
    lockBusy, // another app held the lock: nothing was written
    lockUnavailable, // the lock file could not be opened: nothing was written
    unencodable, // the value holds a non-finite number: nothing was written
    writeFailed, // the file could not be replaced: nothing was written
    unreadable, // the file may not be read or is over its limit: it is left as it is, unwritten
};

// Why nothing was written, as far as the user can act on it.
struct SharedDocumentFailure
{
    SharedDocumentWrite write;
    AtomicFile::Failure why;
};

// Whether the file holds the change (or never needed it).
constexpr bool isSaved(SharedDocumentWrite write)
{
    return write == SharedDocumentWrite::written || write == SharedDocumentWrite::unchanged;
}

// The store's process-wide settings and the shared folder.
namespace SharedDocuments {

inline constexpr std::string_view changedNotification = "app.hollowmarsh.shared.changed";
// How long an update waits for another app's lock before it gives up unsaved and keeps the
// change for a later try. Updates run on the main thread, which must never wait on another
// process: long enough only for a peer's one small read and write (synced) to finish, so that
// two apps claiming the same thing at once still take turns.
inline constexpr double defaultLockWaitLimit = 0.025;
// How long all documents that end while another app holds their lock wait for it, together,
// once per process: long enough for a peer's one small write, and short so that quitting stays
// well within a second; what still cannot be written is kept for the next start.
inline constexpr double defaultEndingLockWait = 0.1;
// The largest document file read, unless a document's type sets its own: every document whose
// type does not is bounded by its own rules to a few hundred KiB at most (500 to-dos of 200
// characters per list, 50 countdowns, 12 colours, one keep-awake session), so 8 MiB is far past
// anything they hold; a file over it is left unread and untouched.
inline constexpr std::size_t largestFile = 8 * 1024 * 1024;

// When set, every document lives in a sub-folder of this name and its notification object is
// prefixed with it.
std::optional<std::string> namespaceName();
void setNamespaceName(std::optional<std::string> name);
// When set, it replaces Application Support as the base of the shared folder.
std::optional<std::filesystem::path> rootOverride();
void setRootOverride(std::optional<std::filesystem::path> root);
double lockWaitLimit();
void setLockWaitLimit(double seconds);
// What is left of the wait for locks that documents ending may spend; each wait spends from it.
double endingLockWait();
void setEndingLockWait(double seconds);
// Takes the time spent waiting from what is left.
void spendEndingLockWait(double seconds);
// The centre that documents post to and observe; the session bus's unless set.
std::shared_ptr<DistributedNotifications> notifications();
void setNotifications(std::shared_ptr<DistributedNotifications> centre);

// Application Support/Tarnwick/Shared, and the namespace below it when set; created (0700)
// when missing.
std::filesystem::path folderURL();
// Creates each missing folder of the path with permissions 0700; failures are ignored.
void createPrivateFolders(const std::filesystem::path &folder);
// The document's name, or namespace + "/" + name.
std::string notificationObject(std::string_view name);
void postChange(std::string_view name);

} // namespace SharedDocuments

// The files of one document: the envelope {"revision":n,"value":...} at folder/name.json, the
// lock file folder/.name.lock, which only serves flock and is never written, and, while a change
// that could not be written before the program ended waits for the next start, the pending copy
// folder/.name.pending.json. A file the
// program may not read, that is not a regular file or that is over the limit is left where it
// is and never written over while it stays so; the user is told once.
class SharedDocumentFile
{
public:
    // How a stored value read: not at all, whole, or leniently, so that writing the value back
    // would drop an element, a key or a field's own value that the file holds.
    enum class Decoding { failed, whole, dropsSome };
    using DecodeValue = std::function<Decoding(const nlohmann::json &value)>;
    using EncodeValue = std::function<void(nlohmann::json &value)>;
    using TakeValue = std::function<void(const nlohmann::json &value)>;

    enum class LockState { held, notHeld };

    // Holds the exclusive lock of the lock file until destroyed.
    class Lock
    {
    public:
        explicit Lock(int fd)
            : m_fd(fd)
        {
        }
        Lock(Lock &&other) noexcept
            : m_fd(std::exchange(other.m_fd, -1))
        {
        }
        Lock &operator=(Lock &&) = delete;
        ~Lock();

    private:
        int m_fd;
    };

    // One version of the file: its identity and when and how large it was written.
    struct Version
    {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        friend bool operator==(const Version &, const Version &) = default;
    };

    // What one read found.
    struct Read
    {
        // `damaged`: the file did not decode or nested too deep; it has been moved aside unless
        // another app replaced it meanwhile. `unreadable`: the file may not be opened or read,
        // is not a regular file, or is over the limit (`failure` says which); it is left as it is.
        enum class Status { read, missing, damaged, unreadable };
        Status status = Status::missing;
        AtomicFile::Failure failure = AtomicFile::Failure::other;
        std::int64_t revision = 0;
        // The file as read, when writing its value back would drop some of what it holds.
        std::optional<std::string> droppedByRewrite;
        Version version;
    };

    // A change not written before the program ended: {"base": the value it was made to,
    // "value": the value changed}, as the pending copy holds it.
    struct PendingCopy
    {
        std::string bytes;
        Version version;
    };

    explicit SharedDocumentFile(
        std::string name, std::size_t largestFile = SharedDocuments::largestFile);

    const std::string &name() const { return m_name; }
    const std::filesystem::path &url() const { return m_url; }
    const std::filesystem::path &lockURL() const { return m_lockURL; }
    const std::filesystem::path &pendingURL() const { return m_pendingURL; }

    // Waits up to SharedDocuments::lockWaitLimit(), or the given time; a failure is lockBusy
    // (lockHeld) or lockUnavailable. Makes the folder again (0700) when it has gone.
    std::variant<Lock, SharedDocumentFailure> lock() const;
    std::variant<Lock, SharedDocumentFailure> lock(double wait) const;
    // Waits for what is left of SharedDocuments::endingLockWait(), and spends it.
    std::variant<Lock, SharedDocumentFailure> lockAtEnd() const;

    class LockWait;
    // Nothing once the lock is free; else why it could not be waited for.
    using LockFreed = std::function<void(std::optional<SharedDocumentFailure>)>;
    // Waits without a time limit, as flock(LOCK_EX) does, on a thread of its own, until the lock
    // is free: the thread takes it, lets it go at once and tells `freed` on the main queue, which
    // takes it as any write does. The lock is never held while the main thread does anything
    // else, so another app's short try meanwhile finds it free. Nothing is told once the wait is
    // cancelled. None when no thread starts.
    std::shared_ptr<LockWait> waitForFreeLock(LockFreed freed) const;
    // A file that does not decode is moved aside under a name of its own, under the lock (taken
    // here unless held), and only while it is still the file just read.
    Read read(const DecodeValue &decode, LockState lock) const;
    // Replaces the file atomically with the envelope, keeping its permissions (0600 when new);
    // nothing when written.
    std::optional<SharedDocumentFailure> write(std::int64_t revision, const EncodeValue &encode) const;
    // Before a write that would drop some of what the file holds: keeps the file as it was beside
    // it, once per version of the file, and says so; only the newest few such copies stay. False
    // when no copy could be kept, so the write must not happen.
    bool keepBeforeRewrite(const Read &read) const;
    // The file's version as it stands now; none when it is missing or cannot be looked at.
    std::optional<Version> currentVersion() const;
    // Says that the value this program held was written back over a damaged or vanished file.
    void sayRestored() const;
    // Keeps what this program held and could not write before it ended in the pending copy,
    // written atomically with the document's permissions, and says where; says that it was not
    // written when even that fails.
    void keepPending(const EncodeValue &base, const EncodeValue &value) const;
    // The pending copy an earlier run left, when it reads.
    std::optional<PendingCopy> readPending() const;
    // Once the copy's change is written: removes the copy, unless a newer one replaced it, and says
    // so; when some of the change gave way to another app's, the copy is kept beside the document.
    void settlePending(const PendingCopy &copy, bool conflicted) const;
    // Makes the copy's change on top of the value `encode` writes and gives `take` the result,
    // as mergeChanges() does; `conflicted` when some of it gave way to a change made elsewhere.
    static void applyPending(
        const std::string &copy, const EncodeValue &encode, const TakeValue &take, bool &conflicted);

    // How many copies kept before a rewrite stay beside each document.
    static constexpr std::size_t keptRewriteCopies = 3;
    // How old a temporary file of an unfinished write must be before it is taken for left over.
    static constexpr double staleTemporaryAge = 60;

    // Whether the JSON that `encode` writes holds everything the JSON read holds.
    static bool keepsAll(const nlohmann::json &read, const EncodeValue &encode);
    // The revision after `revision`; past the largest one, counting starts again at 1, which
    // every reader adopts as it adopts any revision that differs from its own.
    static std::int64_t nextRevision(std::int64_t revision);

private:
    void moveAsideIfStill(const Version &version, LockState lock) const;
    void sayUnreadableOnce(const Version &version, AtomicFile::Failure failure) const;

    std::string m_name;
    std::filesystem::path m_url;
    std::filesystem::path m_lockURL;
    std::filesystem::path m_pendingURL;
    std::size_t m_largestFile;
    mutable std::optional<Version> m_keptBeforeRewrite;
    // The damaged file last set aside: through a link it stays in place until written over, and
    // is copied once.
    mutable std::optional<Version> m_setAside;
    // The unreadable file the user was told about, so it is said once while it stays so.
    mutable std::optional<Version> m_saidUnreadable;
};

// One wait for a free lock on a thread of its own, which the main thread may cancel.
class SharedDocumentFile::LockWait
{
public:
    // Ends the wait unless it has ended already: whether it was still going.
    bool end() { return !m_ended.exchange(true); }

private:
    std::atomic<bool> m_ended { false };
};

// The largest file a document of the type may be: its own `largestFile` when it has one.
template<typename Value> constexpr std::size_t largestFileOf()
{
    if constexpr (requires { Value::largestFile; })
        return Value::largestFile;
    else
        return SharedDocuments::largestFile;
}

// One named shared document, held in memory as an observable value. The file is the truth:
// every change is applied, under the lock file's exclusive lock, to what the file holds at that
// moment, written atomically at the next revision and announced to every app, whose open
// documents of the same name re-read the file. Everything runs on the main thread.
//
// A change that could not be written is kept, in order, and shown in `value` on top of what the
// file holds; it is applied again to what the file holds at the next change, at each reload, as
// soon as a lock another app holds is free (waited for on a thread of its own, so the main thread
// never waits on another process, and taken by the main thread only to write), on a timer that backs off for any other failure, and at the
// document's end, until it is written. What is still not
// written at the end is kept in the pending copy, and the next document of the name makes that
// change on what the file then holds, under the lock, keeping what other apps changed meanwhile.
//
// Value needs operator==, `static std::optional<Value> fromJSON(const nlohmann::json &)` and
// `void toJSON(nlohmann::json &) const`.
template<typename Value> class SharedDocument
{
public:
    using Mutation = std::function<void(Value &)>;
    using Migrate = std::function<std::optional<Value>()>;
    using OnChange = std::function<void(const Value &old, const Value &now)>;
    // Nothing while every change is on disk; else why the last try failed.
    using NotSaved = std::optional<AtomicFile::Failure>;

    // The first wait before a change that could not be written is tried again, and the longest.
    static constexpr double firstRetry = 5;
    static constexpr double longestRetry = 300;

    // Reads the file; with no readable file, `migrate` (when given) imports older storage and its
    // value is written at once. Then writes the change a pending copy keeps. Never calls onChange.
    SharedDocument(std::string name, Value fallback, Migrate migrate = {});
    SharedDocument(const SharedDocument &) = delete;
    SharedDocument &operator=(const SharedDocument &) = delete;
    // Writes what is held and not yet on disk, the value whose file was found damaged or gone
    // included, without telling other apps. Waits for a lock another app holds only for what is
    // left of SharedDocuments::endingLockWait(), and keeps what it could not write in the pending
    // copy.
    ~SharedDocument();

    const std::string &name() const { return m_file.name(); }
    // What the file holds, with the changes not yet written applied on top.
    const Value &value() const { return m_value; }
    const Value &fallback() const { return m_fallback; }
    // Of the envelope last read or written; 0 while there has been none.
    std::int64_t revision() const { return m_revision; }
    const std::filesystem::path &url() const { return m_file.url(); }
    const std::filesystem::path &lockURL() const { return m_file.lockURL(); }

    // Called after the value changed through update() or reload().
    void setOnChange(OnChange onChange) { m_onChange = std::move(onChange); }

    // False once a read found the file that held the value damaged (and set it aside) or gone,
    // until the value held is written back, which the document does at once.
    bool isStored() const { return !m_unstored.value(); }
    [[nodiscard]] Subscription subscribeToStored(std::function<void(bool)> handler)
    {
        return m_unstored.subscribe(
            [handler = std::move(handler)](bool unstored) { handler(!unstored); });
    }

    // Why the file could not be read at the last read: it is left as it is, and the value is the
    // fallback, not what the file holds; nothing when it read, or there is none.
    const NotSaved &unreadable() const { return m_unreadable.value(); }
    [[nodiscard]] Subscription subscribeToUnreadable(std::function<void(const NotSaved &)> handler)
    {
        return m_unreadable.subscribe(std::move(handler));
    }

    const NotSaved &notSaved() const { return m_notSaved.value(); }
    [[nodiscard]] Subscription subscribeToNotSaved(std::function<void(const NotSaved &)> handler)
    {
        return m_notSaved.subscribe(std::move(handler));
    }

    // The handler gets the current value at once, then every value the store assigns, equal
    // ones included.
    [[nodiscard]] Subscription subscribe(std::function<void(const Value &)> handler)
    {
        handler(m_value);
        return m_changed.subscribe(std::move(handler));
    }
    // Told before each assignment of the value.
    [[nodiscard]] Subscription subscribeWillChange(std::function<void()> handler)
    {
        return m_willChange.subscribe(std::move(handler));
    }

    // Runs the mutation under the lock on the value the file holds (or the fallback when none is
    // readable), after the changes still waiting, and writes it when it changed. When it cannot
    // be written it is kept and runs again at each later try, so it must own what it uses and
    // make the same change each time. The mutation and the value's subscribers must not update a
    // document of the same name; onChange may.
    SharedDocumentWrite update(Mutation mutation);
    // Re-reads the file and adopts any revision other than its own; writes back what is held when
    // the file turned out damaged or gone, or changes wait.
    void reload();
    // Tries at once to write what is held and not yet on disk.
    SharedDocumentWrite saveHeld();
    // Whether a change waits for a lock another app holds.
    bool isWaitingForLock() const { return static_cast<bool>(m_lockWait); }

private:
    struct Stored
    {
        SharedDocumentFile::Read file;
        // Present exactly when the file read, unless it is the version this document holds.
        std::optional<Value> value;
        // The file read is the version whose value is m_stored, which is not copied.
        bool isHeld = false;
        bool hasValue() const { return value || isHeld; }
    };
    // Whether a read also finds out what writing the value back would drop: every read whose
    // value the document keeps does, so that is worked out once per version of the file.
    enum class Purpose { checking, keeping };

    Stored readStored(SharedDocumentFile::LockState lock, Purpose purpose) const;
    // What the file holds under the lock: m_stored itself while the file is the version this
    // document last wrote or read whole, else what a read finds.
    Stored readLocked();
    // `holdsStored`: the file of that version holds exactly m_stored.
    void knowVersion(const std::optional<SharedDocumentFile::Version> &version, bool holdsStored);
    // Whether m_stored is the version the read found and writing it back would drop nothing.
    static bool holdsWhole(const Stored &stored)
    {
        return stored.hasValue() && !stored.file.droppedByRewrite;
    }
    bool isKnownVersion() const { return m_knownVersion && m_file.currentVersion() == m_knownVersion; }
    std::variant<SharedDocumentWrite, SharedDocumentFailure> writeLocked();
    std::variant<SharedDocumentWrite, SharedDocumentFailure> writeLocked(
        std::variant<SharedDocumentFile::Lock, SharedDocumentFailure> lock);
    void lockFreed(std::optional<SharedDocumentFailure> failure);
    void stopLockWait();
    SharedDocumentWrite settle(std::variant<SharedDocumentWrite, SharedDocumentFailure> attempt);
    bool holdsUnwritten() const { return !m_pending.empty() || m_unstored.value(); }
    Value withPending(Value value) const;
    void noteRead(const SharedDocumentFile::Read &read);
    void assign(Value value);
    std::optional<Value> keptForOnChange() const;
    void callOnChange(const std::optional<Value> &old);
    void observeChanges();
    void adoptPendingCopy();
    void keepPendingCopy() const;
    void scheduleRetry(const SharedDocumentFailure &failure);
    void cancelRetry();

    SharedDocumentFile m_file;
    Value m_fallback;
    // What the file held at the last read or write, or the value held for a file since lost.
    Value m_stored;
    Value m_value;
    std::int64_t m_revision = 0;
    // Whether a file has held the value, read or written: a file may hold any revision, 0 too.
    bool m_fileHeld = false;
    std::vector<Mutation> m_pending;
    OnChange m_onChange;
    Signal<Value> m_changed;
    Signal<> m_willChange;
    Published<bool> m_unstored { false };
    Published<NotSaved> m_notSaved;
    Published<NotSaved> m_unreadable;
    WorkItemHandle m_retry;
    double m_retryDelay = firstRetry;
    // The wait for a lock another app holds, while one runs.
    std::shared_ptr<SharedDocumentFile::LockWait> m_lockWait;
    // The version of the file last read or written by this document: a notice or a change of the
    // file that leaves it so is this document's own, and needs no read.
    std::optional<SharedDocumentFile::Version> m_knownVersion;
    // Whether that version holds exactly m_stored, as this document wrote it or read it without
    // dropping anything, so the next write need not read it again: a long note is read once at
    // opening, not again at each write, the one at the program's end included.
    bool m_knownHoldsStored = false;
    bool m_ending = false;
    // The pending copy an earlier run left, until its change is written.
    std::optional<SharedDocumentFile::PendingCopy> m_pendingCopy;
    // Whether the last making of its change gave way to a change made elsewhere.
    std::shared_ptr<bool> m_pendingCopyConflicted = std::make_shared<bool>(false);
    std::shared_ptr<DistributedNotifications> m_notifications;
    Subscription m_observation;
    Subscription m_fileWatch;
};

namespace SharedDocumentNotifications {
// The document's registration: calls `reload` on the main queue for each notification whose
// object is the document's, until the subscription goes.
Subscription observe(const std::shared_ptr<DistributedNotifications> &centre, std::string name,
    std::function<void()> reload);
void post(const std::shared_ptr<DistributedNotifications> &centre, std::string_view name);
// Calls `changed` on the main queue whenever the file is written, replaced or removed by anyone,
// another program that posts nothing included, until the subscription goes. One watch of the
// folder serves every document in it. Main thread only.
Subscription watchFile(const std::filesystem::path &file, std::function<void()> changed);
} // namespace SharedDocumentNotifications

template<typename Value>
SharedDocument<Value>::SharedDocument(std::string name, Value fallback, Migrate migrate)
    : m_file(std::move(name), largestFileOf<Value>())
    , m_fallback(std::move(fallback))
    , m_stored(m_fallback)
    , m_value(m_fallback)
    , m_notifications(SharedDocuments::notifications())
{
    auto stored = readStored(SharedDocumentFile::LockState::notHeld, Purpose::keeping);
    noteRead(stored.file);
    if (stored.value) {
        m_revision = stored.file.revision;
        m_fileHeld = true;
        knowVersion(stored.file.version, holdsWhole(stored));
        m_stored = *stored.value;
        m_value = std::move(*stored.value);
    } else if (migrate && stored.file.status != SharedDocumentFile::Read::Status::unreadable) {
        // Written at once; should another app have created the file meanwhile, the import
        // replaces its value rather than being lost for good. A file left unreadable is never
        // replaced by an import.
        if (auto imported = migrate()) {
            m_value = *imported;
            m_pending.push_back([imported = std::move(*imported)](Value &value) { value = imported; });
            settle(writeLocked());
        }
    }
    adoptPendingCopy();
    observeChanges();
}

template<typename Value> SharedDocument<Value>::~SharedDocument()
{
    m_fileWatch.cancel();
    cancelRetry();
    stopLockWait();
    m_ending = true;
    // The last chance to write back a value whose file was damaged or removed meanwhile.
    if (!isKnownVersion())
        noteRead(readStored(SharedDocumentFile::LockState::notHeld, Purpose::checking).file);
    if (holdsUnwritten())
        saveHeld();
    if (holdsUnwritten())
        keepPendingCopy();
}

template<typename Value> SharedDocumentWrite SharedDocument<Value>::update(Mutation mutation)
{
    const auto old = keptForOnChange();
    m_pending.push_back(std::move(mutation));
    const auto result = settle(writeLocked());
    callOnChange(old);
    if (result == SharedDocumentWrite::written)
        SharedDocumentNotifications::post(m_notifications, name());
    return result;
}

template<typename Value> SharedDocumentWrite SharedDocument<Value>::saveHeld()
{
    const auto old = keptForOnChange();
    const auto result = settle(writeLocked());
    if (m_ending)
        return result;
    callOnChange(old);
    if (result == SharedDocumentWrite::written)
        SharedDocumentNotifications::post(m_notifications, name());
    return result;
}

template<typename Value> void SharedDocument<Value>::reload()
{
    // A notice of this document's own write, or a change that left the file as it was, reads
    // nothing: a long note is not read again after each of its writes. A change held meanwhile
    // waits for its own retry, so a busy lock's short pace is not spent on a file nobody changed.
    if (isKnownVersion() && (!holdsUnwritten() || m_retry || m_lockWait))
        return;
    auto stored = readStored(SharedDocumentFile::LockState::notHeld, Purpose::keeping);
    noteRead(stored.file);
    if (holdsUnwritten()) {
        saveHeld();
        return;
    }
    if (stored.value)
        knowVersion(stored.file.version, false);
    if (!stored.value || (m_fileHeld && stored.file.revision == m_revision))
        return;
    m_revision = stored.file.revision;
    m_fileHeld = true;
    const auto old = keptForOnChange();
    m_stored = *stored.value;
    knowVersion(stored.file.version, holdsWhole(stored));
    if (*stored.value == m_value)
        return;
    assign(std::move(*stored.value));
    callOnChange(old);
}

template<typename Value>
auto SharedDocument<Value>::readStored(SharedDocumentFile::LockState lock, Purpose purpose) const
    -> Stored
{
    using Decoding = SharedDocumentFile::Decoding;
    Stored stored;
    stored.file = m_file.read(
        [&](const nlohmann::json &json) {
            stored.value = Value::fromJSON(json);
            if (!stored.value)
                return Decoding::failed;
            if (purpose == Purpose::checking)
                return Decoding::whole;
            const bool keepsAll = SharedDocumentFile::keepsAll(
                json, [&](nlohmann::json &written) { stored.value->toJSON(written); });
            return keepsAll ? Decoding::whole : Decoding::dropsSome;
        },
        lock);
    if (stored.file.status != SharedDocumentFile::Read::Status::read)
        stored.value.reset();
    return stored;
}

// A file that held a value and is now damaged or gone leaves the value held as the only copy.
template<typename Value> void SharedDocument<Value>::noteRead(const SharedDocumentFile::Read &read)
{
    using Status = SharedDocumentFile::Read::Status;
    if (!m_ending)
        m_unreadable.setIfChanged(
            read.status == Status::unreadable ? NotSaved(read.failure) : std::nullopt);
    if (read.status == Status::read)
        m_unstored.setIfChanged(false);
    else if (read.status != Status::unreadable && m_fileHeld)
        m_unstored.setIfChanged(true);
}

template<typename Value> Value SharedDocument<Value>::withPending(Value value) const
{
    for (const auto &mutation : m_pending)
        mutation(value);
    return value;
}

template<typename Value>
std::variant<SharedDocumentWrite, SharedDocumentFailure> SharedDocument<Value>::writeLocked()
{
    return writeLocked(m_ending ? m_file.lockAtEnd() : m_file.lock());
}

template<typename Value>
std::variant<SharedDocumentWrite, SharedDocumentFailure> SharedDocument<Value>::writeLocked(
    std::variant<SharedDocumentFile::Lock, SharedDocumentFailure> lock)
{
    if (const auto *failure = std::get_if<SharedDocumentFailure>(&lock))
        return *failure;
    auto stored = readLocked();
    noteRead(stored.file);
    if (stored.file.status == SharedDocumentFile::Read::Status::unreadable)
        return SharedDocumentFailure { SharedDocumentWrite::unreadable, stored.file.failure };
    // After a lost file the count goes on from the last revision read, so every app that read
    // it too sees a new revision, and the value held is what is written back.
    const bool restoring = !stored.hasValue() && m_unstored.value();
    if (stored.value)
        m_stored = std::move(*stored.value);
    if (stored.hasValue())
        m_fileHeld = true;
    const std::int64_t storedRevision
        = stored.hasValue() ? stored.file.revision : (restoring ? m_revision : 0);
    Value next = withPending(stored.hasValue() || restoring ? m_stored : m_fallback);
    if (stored.hasValue() && next == m_stored) {
        if (stored.file.version != m_knownVersion)
            knowVersion(stored.file.version, holdsWhole(stored));
        m_revision = storedRevision;
        assign(m_stored);
        return SharedDocumentWrite::unchanged;
    }
    if (stored.file.droppedByRewrite && !m_file.keepBeforeRewrite(stored.file))
        return SharedDocumentFailure { SharedDocumentWrite::writeFailed, AtomicFile::Failure::other };
    const auto revision = SharedDocumentFile::nextRevision(storedRevision);
    if (const auto failure
        = m_file.write(revision, [&](nlohmann::json &json) { next.toJSON(json); }))
        return *failure;
    m_revision = revision;
    knowVersion(m_file.currentVersion(), true);
    m_stored = next;
    m_fileHeld = true;
    if (restoring)
        m_file.sayRestored();
    m_unstored.setIfChanged(false);
    assign(std::move(next));
    return SharedDocumentWrite::written;
}

template<typename Value> auto SharedDocument<Value>::readLocked() -> Stored
{
    if (!m_knownHoldsStored || !isKnownVersion())
        return readStored(SharedDocumentFile::LockState::held, Purpose::keeping);
    Stored own;
    own.file.status = SharedDocumentFile::Read::Status::read;
    own.file.revision = m_revision;
    own.file.version = *m_knownVersion;
    own.isHeld = true;
    return own;
}

template<typename Value>
void SharedDocument<Value>::knowVersion(const std::optional<SharedDocumentFile::Version> &version, bool holdsStored)
{
    m_knownVersion = version;
    m_knownHoldsStored = version && holdsStored;
}

// Either everything held is on disk now, or it stays held, shown, and tried again later.
template<typename Value>
SharedDocumentWrite SharedDocument<Value>::settle(
    std::variant<SharedDocumentWrite, SharedDocumentFailure> attempt)
{
    if (const auto *done = std::get_if<SharedDocumentWrite>(&attempt)) {
        m_pending.clear();
        if (m_pendingCopy)
            m_file.settlePending(*std::exchange(m_pendingCopy, std::nullopt), *m_pendingCopyConflicted);
        cancelRetry();
        stopLockWait();
        m_retryDelay = firstRetry;
        m_notSaved.setIfChanged(std::nullopt);
        return *done;
    }
    const auto failure = std::get<SharedDocumentFailure>(attempt);
    // A value that cannot be encoded never will be: the change that made it is dropped.
    if (failure.write == SharedDocumentWrite::unencodable && !m_pending.empty())
        m_pending.pop_back();
    if (!holdsUnwritten()) {
        m_notSaved.setIfChanged(std::nullopt);
        return failure.write;
    }
    if (!m_ending) {
        const Value shown = withPending(m_stored);
        if (!(shown == m_value))
            assign(shown);
    }
    m_notSaved.setIfChanged(failure.why);
    scheduleRetry(failure);
    return failure.write;
}

template<typename Value> void SharedDocument<Value>::assign(Value value)
{
    if (m_ending)
        return;
    m_willChange.emit();
    m_value = std::move(value);
    m_changed.emit(m_value);
}

// A long value is copied for its subscriber only when there is one.
template<typename Value> std::optional<Value> SharedDocument<Value>::keptForOnChange() const
{
    return m_onChange ? std::optional<Value>(m_value) : std::nullopt;
}

template<typename Value> void SharedDocument<Value>::callOnChange(const std::optional<Value> &old)
{
    if (!old || m_value == *old || !m_onChange)
        return;
    const Value now = m_value;
    m_onChange(*old, now);
}

// Another app announces its writes; a program that writes the file without a word (or damages
// it) is noticed by the file's own change.
template<typename Value> void SharedDocument<Value>::observeChanges()
{
    m_observation
        = SharedDocumentNotifications::observe(m_notifications, name(), [this] { reload(); });
    m_fileWatch = SharedDocumentNotifications::watchFile(url(), [this] { reload(); });
}

template<typename Value> void SharedDocument<Value>::adoptPendingCopy()
{
    m_pendingCopy = m_file.readPending();
    if (!m_pendingCopy)
        return;
    // Made again at every try, on what the file holds then, like any change kept.
    m_pending.push_back([copy = m_pendingCopy->bytes, conflicted = m_pendingCopyConflicted](
                            Value &value) {
        *conflicted = false;
        SharedDocumentFile::applyPending(
            copy, [&](nlohmann::json &json) { value.toJSON(json); },
            [&](const nlohmann::json &merged) {
                if (auto decoded = Value::fromJSON(merged))
                    value = std::move(*decoded);
            },
            *conflicted);
    });
    if (settle(writeLocked()) == SharedDocumentWrite::written)
        SharedDocumentNotifications::post(m_notifications, name());
}

// The changes are kept as the value they were made to and the value they made, so the next start
// can tell them from what other apps change meanwhile. A file found lost was, for other apps, the
// fallback.
template<typename Value> void SharedDocument<Value>::keepPendingCopy() const
{
    const Value &base = m_unstored.value() ? m_fallback : m_stored;
    const Value changed = withPending(m_stored);
    m_file.keepPending([&](nlohmann::json &json) { base.toJSON(json); },
        [&](nlohmann::json &json) { changed.toJSON(json); });
}

template<typename Value>
void SharedDocument<Value>::scheduleRetry(const SharedDocumentFailure &failure)
{
    if (m_ending)
        return;
    // Another app holds the lock: the change is written the moment it lets go, and a retry
    // waiting for another failure gives way to that.
    if (failure.write == SharedDocumentWrite::lockBusy) {
        if (!m_lockWait)
            m_lockWait = m_file.waitForFreeLock([this](auto failure) { lockFreed(failure); });
        if (m_lockWait) {
            cancelRetry();
            return;
        }
    }
    if (m_retry)
        return;
    const double delay = m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, longestRetry);
    // Cancelled when the document goes, so it never outlives it.
    m_retry = Queue::main().asyncAfter(delay, [this] {
        m_retry.reset();
        saveHeld();
    });
}

// On the main queue, once the lock another app held is free: what is held is written, the lock
// taken as for any write. Taken again meanwhile, it is waited for again.
template<typename Value> void SharedDocument<Value>::lockFreed(std::optional<SharedDocumentFailure> failure)
{
    m_lockWait.reset();
    if (!holdsUnwritten())
        return;
    const auto old = keptForOnChange();
    const auto result = settle(failure ? std::variant<SharedDocumentWrite, SharedDocumentFailure>(*failure) : writeLocked());
    callOnChange(old);
    if (result == SharedDocumentWrite::written)
        SharedDocumentNotifications::post(m_notifications, name());
}

template<typename Value> void SharedDocument<Value>::stopLockWait()
{
    if (m_lockWait)
        m_lockWait->end();
    m_lockWait.reset();
}

template<typename Value> void SharedDocument<Value>::cancelRetry()
{
    if (m_retry)
        m_retry->cancel();
    m_retry.reset();
}

} // namespace tarnwick
