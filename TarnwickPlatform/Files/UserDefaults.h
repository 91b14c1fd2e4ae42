#pragma once

#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick {

// Bytes stored under a key ("data" in the defaults' vocabulary).
struct DefaultsData
{
    std::string bytes;
    friend bool operator==(const DefaultsData &, const DefaultsData &) = default;
};

using DefaultsValue = std::variant<DefaultsData, std::string, double, bool, Date>;

// One domain of user defaults: values by key, kept as one JSON file per domain
// ($XDG_CONFIG_HOME/tarnwick/<domain>.json) written atomically on every change, or only in
// memory. Values of shapes this program does not use (arrays, objects other than tagged data and
// dates) are kept and written back as they were read. A file that cannot be parsed, nests too
// deep or is larger than `largestFile` is moved aside, said, and the domain starts empty.
// A file the program may not read (no permission, a FIFO, anything but a regular file) is left
// where it is and said: the domain then lives in memory for the rest of the run and never writes
// over it. A write that fails is tried again at the next change and on the main queue after a
// growing delay, until one succeeds. A file that held the domain and was emptied, damaged or
// removed by another program meanwhile is written back with what the domain holds at the next
// change or at the latest by saveAgain(), and said once. A file that is a symbolic link is written
// through the link. Safe to use from any thread.
class UserDefaults
{
public:
    static constexpr std::string_view appDomain = "app.hollowmarsh.bar";
    // Far above what a domain holds (the settings document is a few KiB, and at most
    // BarSettings' own limit), and small enough to read and parse in well under a second.
    static constexpr std::size_t largestFile = 8 * 1024 * 1024;

    // The app's own domain in the standard folder.
    static UserDefaults &standard();

    static std::filesystem::path fileForDomain(std::string_view domain);

    explicit UserDefaults(std::filesystem::path file);
    // A domain that lives in memory only.
    UserDefaults();
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The first try again after a failed write, then twice as long each time, up to the longest.
    static constexpr double firstRetryDelay = 5;
    static constexpr double longestRetryDelay = 600;

    std::optional<std::string> data(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<DefaultsValue> value(std::string_view key) const;
    // The value under the key as JSON text, whatever its shape; nothing when the key is absent.
    std::optional<std::string> jsonText(std::string_view key) const;

    // Each returns whether the change reached the file (always true in memory); the value in
    // memory changes either way, and a failed write leaves the last good file in place. Setting
    // the value a key already holds, or removing an absent key, writes nothing unless an earlier
    // write failed.
    bool setData(std::string_view key, std::string bytes);
    bool setString(std::string_view key, std::string text);
    bool setNumber(std::string_view key, double number);
    bool setBoolean(std::string_view key, bool flag);
    bool setDate(std::string_view key, Date date);
    bool setValue(std::string_view key, DefaultsValue value);
    bool remove(std::string_view key);

    const std::optional<std::filesystem::path> &file() const { return m_file; }

    // Why the file lacks what the domain holds: its last write failed, or it may not be read and
    // so is never written; nothing when the file holds everything.
    std::optional<AtomicFile::Failure> notSaved() const;
    // Whether the file may not be read, so that nothing is written over it.
    bool isUnreadable() const;
    // Writes what a failed write left out, or everything when another program emptied, damaged or
    // removed the file (at quit, say); true when the file now holds everything.
    bool saveAgain();
    // How old a temporary file of an unfinished write must be before it is taken for left over.
    static constexpr double staleTemporaryAge = 60;
    // Told, on the thread that made the change or on the main queue for a retry, whenever
    // notSaved() changes.
    [[nodiscard]] Subscription subscribeToSaving(std::function<void()> handler);

private:
    template<typename T>
    std::optional<T> typed(std::string_view key) const;
    void load();
    std::optional<AtomicFile::Failure> save() const;
    // Whether a file that held the domain is now gone or holds no domain; a damaged one is set
    // aside first.
    bool fileLost() const;
    // Moves the damaged file aside and says where it is kept.
    void setAside() const;

    // Writes the domain after a change and says when that changed whether it is saved; the lock
    // is held on entry and given up before anyone is told.
    bool saveChange(std::unique_lock<std::mutex> &lock);
    void scheduleRetry();
    void retry();

    std::optional<std::filesystem::path> m_file;
    std::map<std::string, DefaultsValue, std::less<>> m_values;
    // Values of other shapes, as their JSON text.
    std::map<std::string, std::string, std::less<>> m_otherValues;
    // Why the file lacks a change: its write failed.
    std::optional<AtomicFile::Failure> m_unsaved;
    // Why the file could not be read when the domain was opened.
    std::optional<AtomicFile::Failure> m_unreadable;
    // Whether a file has held the domain, read or written, so that its loss is noticed.
    bool m_fileHeld = false;
    WorkItemHandle m_retry;
    double m_retryDelay = firstRetryDelay;
    mutable std::mutex m_mutex;
    Signal<> m_savingChanged;
};

} // namespace tarnwick
