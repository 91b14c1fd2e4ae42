/*
 * Finds out whether the desktop prefers dark, follows changes of that preference and switches it.
 * Reading asks the portal over D-Bus first and the gsettings tool second; switching goes through
 * the tool. The callback methods do their blocking work on the worker queue and answer through
 * answerOnMain, while readPreferenceNow does the same reading on the caller's thread. Queued work
 * holds copies of the connection and the tool's path, not the object, so it does not depend on the
 * object's lifetime. A change notice brings the listener no value, so it has to read again.
 */
#include <TarnwickPlatform/Desktop/DesktopColourScheme.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>
#include <TarnwickPlatform/Processes/ProcessRunner.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <systemd/sd-bus.h>

#include <unistd.h>

#include <array>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

namespace {

std::optional<ProcessOutcome> runTool(const std::string &tool, std::vector<std::string> arguments)
{
    ProcessRequest request;
    request.executable = tool;
    request.arguments = std::move(arguments);
    request.timeout = GnomeColourScheme::toolTimeLimit;
    return ProcessRunner::run(request);
}

// A run that hit the time limit does not count, whatever its termination says.
bool exitedCleanly(const ProcessOutcome &outcome)
{
    return !outcome.timedOut && outcome.termination == ProcessTermination {};
}

// The early return keeps npos out of the arithmetic below; past it, a last character is sure to
// exist. For "'default'\n" first is 0 and the last is at 8, so 9 characters are kept.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

constexpr const char *dconfNoticeInterface = "ca.desrt.dconf.Writer";
// dconf's path for the setting that the schema and key constants name for gsettings; the three
// must change together, or notices would be matched against a different key than the one read and
// written.
constexpr const char *colourSchemePath = "/org/gnome/desktop/interface/color-scheme";
// Newer GNOME's explicit light, beside its "no preference".
constexpr const char *preferLightValue = "prefer-light";

// Hands a result made on the worker to the main queue.
template<typename Result> void answerOnMain(std::function<void(Result)> done, Result result)
{
    // Both are captured by value, because the worker's job may have ended by the time the main
    // queue runs this.
    Queue::main().async([done = std::move(done), result] { done(result); });
}

} // namespace

DesktopColourScheme &DesktopColourScheme::system()
{
    static GnomeColourScheme scheme { DBusConnection::open(BusKind::session),
        GnomeColourScheme::installedTool(),
        std::make_shared<SerialQueue>("app.hollowmarsh.bar.appearance") };
    return scheme;
}

GnomeColourScheme::GnomeColourScheme(std::shared_ptr<DBusConnection> sessionBus,
    std::optional<std::string> gsettings, std::shared_ptr<Queue> worker)
    : m_bus(std::move(sessionBus))
    , m_gsettings(std::move(gsettings))
    , m_worker(std::move(worker))
{
}

std::optional<std::string> GnomeColourScheme::installedTool()
{
    // Tried in this order, and the first executable hit wins; PATH plays no part.
    static constexpr std::array folders { "/usr/bin/", "/bin/", "/usr/local/bin/" };
    for (const char *folder : folders) {
        const std::string path = std::string(folder) + "gsettings";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

bool GnomeColourScheme::isDarkSetting(const std::string &printed)
{
    // Folds "no preference" into light. Where the two must be told apart, use preferenceOfSetting.
    return preferenceOfSetting(printed).value_or(false);
}

std::optional<bool> GnomeColourScheme::preferenceOfSetting(const std::string &printed)
{
    // gsettings prints a string in single quotes, so the quotes are part of the comparison. After
    // setDark(false) the tool prints 'default', which gives nothing here rather than false; read
    // later turns that into light.
    const std::string value = trimmed(printed);
    if (value == std::string("'") + darkValue + "'")
        return true;
    if (value == std::string("'") + preferLightValue + "'")
        return false;
    return std::nullopt;
}

std::string GnomeColourScheme::settingChangeRule()
{
    return std::string("type='signal',interface='") + dconfNoticeInterface + "',member='Notify'";
}

// dconf names a written key, or a folder every key under which changed, as a prefix and the
// paths under it.
bool GnomeColourScheme::namesColourScheme(sd_bus_message *notice)
{
    const char *prefix = nullptr;
    if (sd_bus_message_read(notice, "s", &prefix) < 0 || !prefix
        || sd_bus_message_enter_container(notice, SD_BUS_TYPE_ARRAY, "s") < 0)
        return false;
    const std::string key = colourSchemePath;
    bool names = false;
    const char *change = nullptr;
    // The read gives 0 at the end of the array and a negative number on an error; either one ends
    // the loop with names still false.
    while (!names && sd_bus_message_read(notice, "s", &change) > 0) {
        const std::string path = std::string(prefix) + change;
        // The prefix "/org/gnome/desktop/interface/" with the change "color-scheme" equals the
        // key. The prefix "/org/gnome/desktop/" with an empty change is a folder above it and
        // matches too. Requiring the final slash keeps a key whose name merely begins the same way
        // from passing as a folder.
        names = path == key || (path.ends_with('/') && key.starts_with(path));
    }
    return names;
}

std::optional<bool> GnomeColourScheme::readPortal(const std::shared_ptr<DBusConnection> &bus)
{
    if (!bus)
        return std::nullopt;
    const auto value = bus->performAndWait([](sd_bus *connection) {
        return DesktopPortalSettings::read(connection, DesktopPortalSettings::appearanceNamespace, DesktopPortalSettings::colorSchemeKey);
    });
    if (!value)
        return std::nullopt;
    // A value of another type counts as no answer, so readBoth goes on to GSettings.
    if (const auto *scheme = std::get_if<std::uint32_t>(&*value))
        return DesktopPortalSettings::prefersDark(*scheme);
    return std::nullopt;
}

std::optional<bool> GnomeColourScheme::readSetting(const std::optional<std::string> &gsettings)
{
    if (!gsettings)
        return std::nullopt;
    const auto outcome = runTool(*gsettings, { "get", schema, key });
    if (!outcome || !exitedCleanly(*outcome))
        return std::nullopt;
    return preferenceOfSetting(outcome->output);
}

std::optional<bool> GnomeColourScheme::readBoth(
    const std::shared_ptr<DBusConnection> &bus, const std::optional<std::string> &gsettings)
{
    // Tests whether there is an answer, not whether it is dark: a portal that says false settles
    // the matter, and the tool is not run.
    if (const auto dark = readPortal(bus))
        return dark;
    return readSetting(gsettings);
}

std::optional<bool> GnomeColourScheme::readPreferenceNow() const
{
    return readBoth(m_bus, m_gsettings);
}

void GnomeColourScheme::readPreference(std::function<void(std::optional<bool> dark)> done)
{
    // The lambda is mutable so that it can move done onwards, which also means it may run only
    // once.
    m_worker->async([bus = m_bus, tool = m_gsettings, done = std::move(done)]() mutable {
        answerOnMain(std::move(done), readBoth(bus, tool));
    });
}

void GnomeColourScheme::read(std::function<void(bool dark)> done)
{
    readPreference([done = std::move(done)](std::optional<bool> dark) { done(dark.value_or(false)); });
}

Subscription GnomeColourScheme::subscribeToChanges(std::function<void()> changed)
{
    if (!m_bus)
        return {};
    // The rule lets through changes of other settings as well, hence the check of namespace and
    // key. Where the portal and dconf both report one switch, changed can be called twice, so it
    // must bear repeats.
    auto portal = std::make_shared<Subscription>(m_bus->addMatch(DesktopPortalSettings::changeRule(),
        [changed](sd_bus_message *message) {
            const auto change = DesktopPortalSettings::readChange(message);
            if (change && change->space == DesktopPortalSettings::appearanceNamespace
                && change->key == DesktopPortalSettings::colorSchemeKey)
                Queue::main().async(changed);
        }));
    // Where no portal runs, only dconf tells of a new setting; where one does, its value wins.
    auto dconf = std::make_shared<Subscription>(m_bus->addMatch(settingChangeRule(),
        [changed](sd_bus_message *message) {
            if (namesColourScheme(message))
                Queue::main().async(changed);
        }));
    // The lambda keeps both subscriptions, so cancelling the returned one ends both. A call to
    // changed that is already on the main queue can still arrive afterwards.
    return Subscription([portal, dconf] {
        portal->cancel();
        dconf->cancel();
    });
}

void GnomeColourScheme::checkPermission(std::function<void(ColourSchemePermission)> done)
{
    // Switching needs the tool, so the answer is known without the worker. It still goes through
    // the main queue, so that callers get it the same way in both cases.
    if (!m_gsettings) {
        answerOnMain(std::move(done), ColourSchemePermission::denied);
        return;
    }
    m_worker->async([tool = *m_gsettings, done = std::move(done)]() mutable {
        const auto outcome = runTool(tool, { "writable", schema, key });
        // Stays undetermined when no outcome came back or the time ran out, since neither says
        // anything about the key. On a clean exit, "true\n" gives granted and "false\n" gives
        // denied.
        auto permission = ColourSchemePermission::undetermined;
        if (outcome && exitedCleanly(*outcome))
            permission = trimmed(outcome->output) == "true" ? ColourSchemePermission::granted
                                                            : ColourSchemePermission::denied;
        else if (outcome && !outcome->timedOut)
            // The tool ran and refused: this desktop has no such schema or key.
            permission = ColourSchemePermission::denied;
        answerOnMain(std::move(done), permission);
    });
}

void GnomeColourScheme::setDark(bool dark, std::function<void(bool switched)> done)
{
    if (!m_gsettings) {
        answerOnMain(std::move(done), false);
        return;
    }
    m_worker->async([tool = *m_gsettings, dark, done = std::move(done)]() mutable {
        // Success rests on the tool's clean exit alone; the value is not read back.
        const auto outcome = runTool(tool, { "set", schema, key, dark ? darkValue : lightValue });
        answerOnMain(std::move(done), outcome && exitedCleanly(*outcome));
    });
}

} // namespace tarnwick
