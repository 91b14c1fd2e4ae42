/*
 * Keeps a map of typed values in step with one JSON file. Opening sorts the file's members into
 * m_values and, for shapes it cannot type, m_otherValues. Each change edits the maps under m_mutex
 * and goes through saveChange(), which writes the whole domain, records the outcome in m_unsaved
 * and plans a retry on the main queue after a failure. The getters read memory alone, so a failed
 * write does not hide a change. save() and fileLost() take no lock themselves: saveChange() and
 * saveAgain() call them with m_mutex held.
 */
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/UserDefaults.h>
#include <TarnwickPlatform/Files/XdgPaths.h>
#include <TarnwickPlatform/Files/JSONNesting.h>
#include <TarnwickPlatform/Files/KeptFiles.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Support/Base64.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarnwick {

namespace {

// Strings, numbers and Booleans are stored as themselves; bytes and dates are tagged objects,
// so every value reads back with the type it was stored with.
constexpr const char *dataTag = "data";
constexpr const char *dateTag = "date";

// A Date of 12.5 becomes {"date":12.5} while the number 12.5 stays 12.5, which is how fromJSON()
// tells them apart.
nlohmann::json toJSON(const DefaultsValue &value)
{
    return std::visit(
        [](const auto &v) -> nlohmann::json {
            using V = std::decay_t<decltype(v)>;
            // The doubled braces build an object, not an array: nlohmann::json reads a list of
            // pairs that each begin with a string as members.
            if constexpr (std::is_same_v<V, DefaultsData>)
                return { { dataTag, Base64::encode(v.bytes) } };
            else if constexpr (std::is_same_v<V, Date>)
                return { { dateTag, v.secondsSince1970 } };
            else
                return v;
        },
        value);
}

// Gives nothing for a shape outside the variant, such as null, an array, {"date":"x"} or a tagged
// object with a second member; load() then keeps it as text.
std::optional<DefaultsValue> fromJSON(const nlohmann::json &json)
{
    if (json.is_string())
        return json.get<std::string>();
    if (json.is_boolean())
        return json.get<bool>();
    // Integers become doubles too, so a 3 in the file is written back as 3.0.
    if (json.is_number())
        return json.get<double>();
    if (json.is_object() && json.size() == 1) {
        if (const auto it = json.find(dataTag); it != json.end() && it->is_string()) {
            if (auto bytes = Base64::decode(it->get<std::string>()))
                return DefaultsData { std::move(*bytes) };
        }
        if (const auto it = json.find(dateTag); it != json.end() && it->is_number())
            return Date { it->get<double>() };
    }
    return std::nullopt;
}

} // namespace

// The first call opens and loads the file; C++ makes other threads wait until that initialisation
// is done.
UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults(fileForDomain(appDomain));
    return defaults;
}

std::filesystem::path UserDefaults::fileForDomain(std::string_view domain)
{
    return XdgPaths::defaultsFolder() / (std::string(domain) + ".json");
}

UserDefaults::UserDefaults(std::filesystem::path file) : m_file(std::move(file))
{
    AtomicFile::removeStaleTemporaries(*m_file, staleTemporaryAge);
    load();
}

UserDefaults::UserDefaults() = default;

UserDefaults::~UserDefaults()
{
    // The waiting retry captures a bare `this`, so it is cancelled before the members go.
    std::lock_guard lock(m_mutex);
    if (m_retry)
        m_retry->cancel();
}

void UserDefaults::load()
{
    const auto file = AtomicFile::read(*m_file, largestFile);
    if (file.status == AtomicFile::LimitedRead::Status::missing)
        return;
    // Not the user's first run: what the file holds is unknown, so it must outlive this run.
    if (file.status == AtomicFile::LimitedRead::Status::unreadable) {
        // With this set, save() returns the failure before it writes and fileLost() answers false,
        // which keeps the file untouched.
        m_unreadable = file.failure;
        KeptFiles::say({ "the preferences " + m_file->filename().string(), *m_file,
            KeptFiles::Kept::Outcome::leftUnreadable, file.failure });
        return;
    }
    // Nesting is checked on the raw bytes before the parser runs. A file that was not read or
    // nests too deep becomes a null value here, and a syntax error gives a discarded one, since
    // exceptions are off. Neither is an object, so both are set aside below.
    auto json = file.status == AtomicFile::LimitedRead::Status::read
            && !JSONNesting::deeperThan(file.bytes)
        ? nlohmann::json::parse(file.bytes, nullptr, false)
        : nlohmann::json();
    if (!json.is_object()) {
        // m_fileHeld stays false, so the first save afterwards does not take the moved file for a
        // loss and say it as restored.
        setAside();
        return;
    }
    m_fileHeld = true;
    for (const auto &[key, stored] : json.items()) {
        if (auto value = fromJSON(stored))
            m_values.emplace(key, std::move(*value));
        else
            m_otherValues.emplace(key, stored.dump());
    }
}

// Rebuilds the document from both maps each time. Nothing returned means success, which a domain
// in memory always reports.
std::optional<AtomicFile::Failure> UserDefaults::save() const
{
    if (!m_file)
        return std::nullopt;
    if (m_unreadable)
        return m_unreadable;
    nlohmann::json json = nlohmann::json::object();
    for (const auto &[key, value] : m_values)
        json[key] = toJSON(value);
    // These texts came from dump() in load(), so they parse again without a check.
    for (const auto &[key, text] : m_otherValues)
        json[key] = nlohmann::json::parse(text);
    return AtomicFile::replace(*m_file, json.dump(2) + "\n");
}

bool UserDefaults::fileLost() const
{
    if (!m_file || !m_fileHeld || m_unreadable)
        return false;
    const auto file = AtomicFile::read(*m_file, largestFile);
    if (file.status == AtomicFile::LimitedRead::Status::missing)
        return true;
    if (file.status != AtomicFile::LimitedRead::Status::read)
        return false;
    // Only the shape is judged, not the values: any JSON object within the nesting limit counts as
    // intact, even one that differs from memory.
    if (!JSONNesting::deeperThan(file.bytes)
        && nlohmann::json::parse(file.bytes, nullptr, false).is_object())
        return false;
    // An emptied file holds nothing worth a copy.
    if (file.bytes.find_first_not_of(" \t\r\n") == std::string::npos)
        return true;
    setAside();
    return true;
}

void UserDefaults::setAside() const
{
    // A count above 0 means older copies made room for this one, and only then is the number of
    // copies kept passed on.
    std::size_t olderCopiesRemoved = 0;
    if (const auto kept = AtomicFile::moveAside(*m_file, &olderCopiesRemoved))
        KeptFiles::say({ "the preferences " + m_file->filename().string(), *kept,
            KeptFiles::Kept::Outcome::startedAfresh, AtomicFile::Failure::other,
            olderCopiesRemoved ? AtomicFile::keptBrokenCopies : 0 });
}

bool UserDefaults::saveChange(std::unique_lock<std::mutex> &lock)
{
    // Compared with the result below, so subscribers hear of a change of state and not of each
    // write: a second failure of the same kind stays silent.
    const auto before = m_unsaved;
    // Must come before save(), because once the new file is in place the loss can no longer be
    // seen.
    const bool restoring = fileLost();
    m_unsaved = save();
    const bool saved = !m_unsaved;
    if (saved && m_file) {
        m_fileHeld = true;
        if (restoring)
            KeptFiles::say({ "the preferences " + m_file->filename().string(), *m_file,
                KeptFiles::Kept::Outcome::restored });
    }
    // A success ends the series of retries, and the next failure starts again at the first delay.
    if (saved) {
        if (m_retry)
            m_retry->cancel();
        m_retry.reset();
        m_retryDelay = firstRetryDelay;
    } else if (!m_unreadable) {
        // An unreadable file gets no retry, since m_unreadable lasts for the whole run and each
        // try would end the same way.
        scheduleRetry();
    }
    const bool changed = before != m_unsaved;
    // A handler may call notSaved() or a setter, which lock the same mutex; emitting with it held
    // would deadlock.
    lock.unlock();
    if (changed)
        m_savingChanged.emit();
    return saved;
}

// The disk may have room again, or the folder its permissions, without anything telling us.
void UserDefaults::scheduleRetry()
{
    // One try waits at a time, so a burst of failed changes neither multiplies the retries nor
    // lengthens the delay.
    if (m_retry)
        return;
    m_retry = Queue::main().asyncAfter(m_retryDelay, [this] { retry(); });
    // The waits run 5, 10, 20, 40, 80, 160 and 320 seconds, then stay at 600, as 640 is cut to the
    // longest.
    m_retryDelay = std::min(m_retryDelay * 2, longestRetryDelay);
}

void UserDefaults::retry()
{
    std::unique_lock lock(m_mutex);
    // The handle belongs to the work now running. Left set, it would make scheduleRetry() return
    // at once, and a new failure would get no further try.
    m_retry.reset();
    // Another change may have saved everything while this work waited for the lock.
    if (m_unsaved)
        saveChange(lock);
}

bool UserDefaults::saveAgain()
{
    std::unique_lock lock(m_mutex);
    // fileLost() may move a damaged file aside here. saveChange() asks it again, finds the file
    // missing after a successful move, and so still says it was restored.
    if (!m_unsaved && !fileLost())
        return true;
    return saveChange(lock);
}

std::optional<AtomicFile::Failure> UserDefaults::notSaved() const
{
    std::lock_guard lock(m_mutex);
    return m_unsaved;
}

bool UserDefaults::isUnreadable() const
{
    std::lock_guard lock(m_mutex);
    return m_unreadable.has_value();
}

Subscription UserDefaults::subscribeToSaving(std::function<void()> handler)
{
    return m_savingChanged.subscribe(std::move(handler));
}

// Typed values are given in their stored form, so bytes and dates come out as tagged objects.
std::optional<std::string> UserDefaults::jsonText(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_values.find(key); it != m_values.end())
        return toJSON(it->second).dump();
    if (const auto it = m_otherValues.find(key); it != m_otherValues.end())
        return it->second;
    return std::nullopt;
}

std::optional<DefaultsValue> UserDefaults::value(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    // Returned as a copy, because a reference into m_values would outlive the lock.
    return it->second;
}

// Nothing is converted: a key holding the string "3" gives nothing when asked for a number, just
// as an absent key does.
template<typename T>
std::optional<T> UserDefaults::typed(std::string_view key) const
{
    auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (const T *typedValue = std::get_if<T>(&*stored))
        return *typedValue;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::data(std::string_view key) const
{
    if (auto stored = typed<DefaultsData>(key))
        return std::move(stored->bytes);
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const
{
    return typed<std::string>(key);
}

std::optional<double> UserDefaults::number(std::string_view key) const
{
    return typed<double>(key);
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const
{
    return typed<bool>(key);
}

std::optional<Date> UserDefaults::date(std::string_view key) const
{
    return typed<Date>(key);
}

bool UserDefaults::setValue(std::string_view key, DefaultsValue value)
{
    std::unique_lock lock(m_mutex);
    const auto it = m_values.find(key);
    if (it != m_values.end() && it->second == value && !m_unsaved)
        return true;
    // Keeps a key in one map at most. save() adds m_otherValues last, so an entry left there would
    // overwrite the new value in the file.
    if (const auto other = m_otherValues.find(key); other != m_otherValues.end())
        m_otherValues.erase(other);
    m_values.insert_or_assign(std::string(key), std::move(value));
    return saveChange(lock);
}

bool UserDefaults::setData(std::string_view key, std::string bytes)
{
    return setValue(key, DefaultsData { std::move(bytes) });
}

bool UserDefaults::setString(std::string_view key, std::string text)
{
    return setValue(key, std::move(text));
}

bool UserDefaults::setNumber(std::string_view key, double number)
{
    return setValue(key, number);
}

bool UserDefaults::setBoolean(std::string_view key, bool flag)
{
    return setValue(key, flag);
}

bool UserDefaults::setDate(std::string_view key, Date date)
{
    return setValue(key, date);
}

bool UserDefaults::remove(std::string_view key)
{
    std::unique_lock lock(m_mutex);
    const auto it = m_values.find(key);
    const auto other = m_otherValues.find(key);
    if (it != m_values.end())
        m_values.erase(it);
    else if (other != m_otherValues.end())
        m_otherValues.erase(other);
    else if (!m_unsaved)
        return true;
    return saveChange(lock);
}

} // namespace tarnwick
