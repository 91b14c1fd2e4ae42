#pragma once

#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <nlohmann/json_fwd.hpp>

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

namespace tarnwick {

class DistributedNotifications;

// What one locked read-modify-write did.
enum class SharedDocumentWrite {
    written, // the file holds the changed value at a new revision
    unchanged, // the change changed nothing; memory took the file's value
    lockBusy, // another app held the lock past the wait limit: nothing was written
    lockUnavailable, // the lock file could not be opened: nothing was written
    unencodable, // the value holds a non-finite number: nothing was written
    writeFailed, // the file could not be replaced: nothing was written
};

// Whether the file holds the change (or never needed it).
constexpr bool isSaved(SharedDocumentWrite write)
{
    return write == SharedDocumentWrite::written || write == SharedDocumentWrite::unchanged;
}

// The store's process-wide settings and the shared folder.
namespace SharedDocuments {

inline constexpr std::string_view changedNotification = "app.hollowmarsh.shared.changed";
// How long an update waits for another app's lock before it gives up unsaved. A holder keeps
// the lock for one small read and write, so only a stuck app or a stalled disk reaches it.
inline constexpr double defaultLockWaitLimit = 2.0;
// The largest document file read, unless a document's type sets its own: every document whose
// type does not is bounded by its own rules to a few hundred KiB at most (500 to-dos of 200
// characters per list, 50 countdowns, 12 colours, one keep-awake session), so 8 MiB is far past
// anything they hold while a file too large to be one is set aside before it is read.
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

// The files of one document: the envelope {"revision":n,"value":...} at folder/name.json and
// the lock file folder/.name.lock, which only serves flock and is never written.
class SharedDocumentFile
{
public:
    // How a stored value read: not at all, whole, or leniently, so that writing the value back
    // would drop an element, a key or a field's own value that the file holds.
    enum class Decoding { failed, whole, dropsSome };
    using DecodeValue = std::function<Decoding(const nlohmann::json &value)>;
    using EncodeValue = std::function<void(nlohmann::json &value)>;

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
        // `unreadable`: the file did not decode, nested too deep or was larger than the limit; it
        // has been moved aside unless another app replaced it meanwhile.
        enum class Status { read, missing, unreadable };
        Status status = Status::missing;
        std::int64_t revision = 0;
        // The file as read, when writing its value back would drop some of what it holds.
        std::optional<std::string> droppedByRewrite;
        Version version;
    };

    explicit SharedDocumentFile(
        std::string name, std::size_t largestFile = SharedDocuments::largestFile);

    const std::string &name() const { return m_name; }
    const std::filesystem::path &url() const { return m_url; }
    const std::filesystem::path &lockURL() const { return m_lockURL; }

    // Waits up to SharedDocuments::lockWaitLimit(); a failure is lockBusy or lockUnavailable.
    std::variant<Lock, SharedDocumentWrite> lock() const;
    // A file that does not decode is moved aside under a name of its own, under the lock (taken
    // here unless held), and only while it is still the file just read.
    Read read(const DecodeValue &decode, LockState lock) const;
    // Replaces the file atomically with the envelope (permissions 0600).
    SharedDocumentWrite write(std::int64_t revision, const EncodeValue &encode) const;
    // Before a write that would drop some of what the file holds: keeps the file as it was beside
    // it, once per version of the file, and says so. False when no copy could be kept, so the
    // write must not happen.
    bool keepBeforeRewrite(const Read &read) const;

    // Whether the JSON that `encode` writes holds everything the JSON read holds.
    static bool keepsAll(const nlohmann::json &read, const EncodeValue &encode);
    // The revision after `revision`; past the largest one, counting starts again at 1, which
    // every reader adopts as it adopts any revision that differs from its own.
    static std::int64_t nextRevision(std::int64_t revision);

private:
    void moveAsideIfStill(const Version &version, LockState lock) const;

    std::string m_name;
    std::filesystem::path m_url;
    std::filesystem::path m_lockURL;
    std::size_t m_largestFile;
    mutable std::optional<Version> m_keptBeforeRewrite;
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
// Value needs operator==, `static std::optional<Value> fromJSON(const nlohmann::json &)` and
// `void toJSON(nlohmann::json &) const`.
template<typename Value> class SharedDocument
{
public:
    using Mutation = std::function<void(Value &)>;
    using Migrate = std::function<std::optional<Value>()>;
    using OnChange = std::function<void(const Value &old, const Value &now)>;

    // Reads the file; with no readable file, `migrate` (when given) imports older storage and its
    // value is written at once. Posts nothing and never calls onChange.
    SharedDocument(std::string name, Value fallback, Migrate migrate = {});
    SharedDocument(const SharedDocument &) = delete;
    SharedDocument &operator=(const SharedDocument &) = delete;

    const std::string &name() const { return m_file.name(); }
    const Value &value() const { return m_value; }
    const Value &fallback() const { return m_fallback; }
    // Of the envelope last read or written; 0 while there has been none.
    std::int64_t revision() const { return m_revision; }
    const std::filesystem::path &url() const { return m_file.url(); }
    const std::filesystem::path &lockURL() const { return m_file.lockURL(); }

    // Called after the value changed through update() or reload().
    void setOnChange(OnChange onChange) { m_onChange = std::move(onChange); }

    // False once a read found the file that held the value unreadable (and set it aside) or gone,
    // as when another app set it aside first: nothing on disk holds the value then, and the next
    // update starts from it rather than from the fallback, so one edit cannot erase the rest.
    // True again after the next write or readable read.
    bool isStored() const { return !m_unstored.value(); }
    [[nodiscard]] Subscription subscribeToStored(std::function<void(bool)> handler)
    {
        return m_unstored.subscribe(
            [handler = std::move(handler)](bool unstored) { handler(!unstored); });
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

    // Runs the mutation exactly once, under the lock, on the value the file holds (or the
    // fallback when none is readable), and writes it when it changed. The mutation and the
    // value's subscribers must not update a document of the same name; onChange may.
    SharedDocumentWrite update(const Mutation &mutation);
    // Re-reads the file and adopts any revision other than its own.
    void reload();

private:
    struct Stored
    {
        SharedDocumentFile::Read file;
        // Present exactly when the file read.
        std::optional<Value> value;
    };
    // Whether a read also finds out what writing the value back would drop.
    enum class Purpose { reading, rewriting };

    Stored readStored(SharedDocumentFile::LockState lock, Purpose purpose) const;
    SharedDocumentWrite writeLocked(const Mutation &mutation);
    void noteRead(const SharedDocumentFile::Read &read);
    void assign(Value value);
    void callOnChange(const Value &old);
    void observeChanges();

    SharedDocumentFile m_file;
    Value m_fallback;
    Value m_value;
    std::int64_t m_revision = 0;
    OnChange m_onChange;
    Signal<Value> m_changed;
    Signal<> m_willChange;
    Published<bool> m_unstored { false };
    std::shared_ptr<DistributedNotifications> m_notifications;
    Subscription m_observation;
};

namespace SharedDocumentNotifications {
// The document's registration: calls `reload` on the main queue for each notification whose
// object is the document's, until the subscription goes.
Subscription observe(const std::shared_ptr<DistributedNotifications> &centre, std::string name,
    std::function<void()> reload);
void post(const std::shared_ptr<DistributedNotifications> &centre, std::string_view name);
} // namespace SharedDocumentNotifications

template<typename Value>
SharedDocument<Value>::SharedDocument(std::string name, Value fallback, Migrate migrate)
    : m_file(std::move(name), largestFileOf<Value>())
    , m_fallback(std::move(fallback))
    , m_value(m_fallback)
    , m_notifications(SharedDocuments::notifications())
{
    if (auto stored = readStored(SharedDocumentFile::LockState::notHeld, Purpose::reading);
        stored.value) {
        m_revision = stored.file.revision;
        m_value = std::move(*stored.value);
    } else if (migrate) {
        // Written at once; should another app have created the file meanwhile, the import
        // replaces its value rather than being lost for good.
        if (auto imported = migrate()) {
            m_value = *imported;
            writeLocked([&](Value &value) { value = *imported; });
        }
    }
    observeChanges();
}

template<typename Value> SharedDocumentWrite SharedDocument<Value>::update(const Mutation &mutation)
{
    const Value old = m_value;
    const auto result = writeLocked(mutation);
    callOnChange(old);
    if (result == SharedDocumentWrite::written)
        SharedDocumentNotifications::post(m_notifications, name());
    return result;
}

template<typename Value> void SharedDocument<Value>::reload()
{
    auto stored = readStored(SharedDocumentFile::LockState::notHeld, Purpose::reading);
    noteRead(stored.file);
    if (!stored.value || stored.file.revision == m_revision)
        return;
    m_revision = stored.file.revision;
    if (*stored.value == m_value)
        return;
    const Value old = m_value;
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
            if (purpose == Purpose::reading)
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

template<typename Value> void SharedDocument<Value>::noteRead(const SharedDocumentFile::Read &read)
{
    if (read.status == SharedDocumentFile::Read::Status::read)
        m_unstored.setIfChanged(false);
    else if (m_revision != 0)
        m_unstored.setIfChanged(true);
}

template<typename Value>
SharedDocumentWrite SharedDocument<Value>::writeLocked(const Mutation &mutation)
{
    auto lock = m_file.lock();
    if (const auto *failure = std::get_if<SharedDocumentWrite>(&lock))
        return *failure;
    auto stored = readStored(SharedDocumentFile::LockState::held, Purpose::rewriting);
    noteRead(stored.file);
    // After a lost file the count goes on from the last revision read, so every app that read
    // it too sees a new revision.
    const bool fromLastRead = !stored.value && m_unstored.value();
    const std::int64_t storedRevision
        = stored.value ? stored.file.revision : (fromLastRead ? m_revision : 0);
    Value next = stored.value ? *stored.value : (fromLastRead ? m_value : m_fallback);
    mutation(next);
    if (stored.value && next == *stored.value) {
        m_revision = storedRevision;
        assign(std::move(*stored.value));
        return SharedDocumentWrite::unchanged;
    }
    if (stored.file.droppedByRewrite && !m_file.keepBeforeRewrite(stored.file))
        return SharedDocumentWrite::writeFailed;
    const auto revision = SharedDocumentFile::nextRevision(storedRevision);
    const auto written = m_file.write(revision, [&](nlohmann::json &json) { next.toJSON(json); });
    if (written != SharedDocumentWrite::written)
        return written;
    m_revision = revision;
    m_unstored.setIfChanged(false);
    assign(std::move(next));
    return SharedDocumentWrite::written;
}

template<typename Value> void SharedDocument<Value>::assign(Value value)
{
    m_willChange.emit();
    m_value = std::move(value);
    m_changed.emit(m_value);
}

template<typename Value> void SharedDocument<Value>::callOnChange(const Value &old)
{
    if (m_value == old || !m_onChange)
        return;
    const Value now = m_value;
    m_onChange(old, now);
}

template<typename Value> void SharedDocument<Value>::observeChanges()
{
    m_observation
        = SharedDocumentNotifications::observe(m_notifications, name(), [this] { reload(); });
}

} // namespace tarnwick
