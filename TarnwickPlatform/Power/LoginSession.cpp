/*
 * Follows a login session through logind on the system bus: its lock state, its login time, and
 * changes in activity, locking and sleep. The session's object path is looked up once, when the
 * LoginSession is made, and stays fixed for its lifetime. Queries wait for an answer from the bus,
 * while signals are decoded by the deliver functions and passed to the observer on the main queue.
 * Without a session the object still works, but reports only sleep, no login time and an unlocked
 * state.
 */
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Power/LoginSession.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

namespace tarnwick {

namespace {

constexpr const char *logindService = "org.freedesktop.login1";
constexpr const char *managerPath = "/org/freedesktop/login1";
constexpr const char *managerInterface = "org.freedesktop.login1.Manager";
constexpr const char *sessionInterface = "org.freedesktop.login1.Session";
constexpr const char *userSelfPath = "/org/freedesktop/login1/user/self";
constexpr const char *userInterface = "org.freedesktop.login1.User";
constexpr double microsecondsPerSecond = 1'000'000.0;

using Deliver = std::function<void(LoginSessionChange)>;

// Value must have the exact size sd-bus writes for the type code: int for 'b', std::uint64_t for
// 't'. A mismatch would compile and corrupt memory, since the pointer passes through a variadic
// call.
template<typename Value>
std::optional<Value> readSessionProperty(
    sd_bus *bus, const std::string &session, const char *name, char type)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    Value value {};
    const int result = sd_bus_get_property_trivial(
        bus, logindService, session.c_str(), sessionInterface, name, &error, type, &value);
    sd_bus_error_free(&error);
    if (result < 0)
        return std::nullopt;
    return value;
}

// Keeps "could not be read" apart from false, so that signal handlers can stay silent instead of
// reporting a state nobody confirmed.
std::optional<bool> readFlag(sd_bus *bus, const std::string &session, const char *name)
{
    const auto value = readSessionProperty<int>(bus, session, name, 'b');
    return value ? std::optional<bool>(*value != 0) : std::nullopt;
}

std::optional<std::string> sessionOfThisProcess(sd_bus *bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    std::optional<std::string> session;
    const char *path = nullptr;
    if (sd_bus_call_method(bus, logindService, managerPath, managerInterface, "GetSessionByPID",
            &error, &reply, "u", static_cast<std::uint32_t>(::getpid()))
            >= 0
        && sd_bus_message_read(reply, "o", &path) >= 0 && path)
        session = path;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return session;
}

std::optional<std::string> displaySessionOfUser(sd_bus *bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    std::optional<std::string> session;
    const char *id = nullptr;
    const char *path = nullptr;
    // logind answers the path "/" when the user has no display session.
    if (sd_bus_get_property(
            bus, logindService, userSelfPath, userInterface, "Display", &error, &reply, "(so)")
            >= 0
        && sd_bus_message_read(reply, "(so)", &id, &path) >= 0 && path
        && std::string_view(path) != "/")
        session = path;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return session;
}

// The process's own session, as GetSessionByPID finds it; a process started outside any session
// (by a user service, say) follows the user's display session instead, the one whose screen it
// draws on. Two steps rather than GetSession("auto") so that older logind versions work too.
std::optional<std::string> findSession(sd_bus *bus)
{
    if (auto session = sessionOfThisProcess(bus))
        return session;
    return displaySessionOfUser(bus);
}

// The property names that matter to observers; any other name gives nothing and is passed over by
// both loops of deliverPropertyChanges.
std::optional<LoginSessionChange::Kind> kindOfProperty(std::string_view name)
{
    if (name == "Active")
        return LoginSessionChange::Kind::active;
    if (name == "LockedHint")
        return LoginSessionChange::Kind::locked;
    return std::nullopt;
}

// logind sends true just before the machine sleeps and false after it wakes, so one signal serves
// both directions.
void deliverSleep(sd_bus_message *message, const Deliver &deliver)
{
    int asleep = 0;
    if (sd_bus_message_read(message, "b", &asleep) >= 0)
        deliver({ LoginSessionChange::Kind::sleep, asleep != 0 });
}

// Values that come with the signal are used as they are; properties only named as invalidated
// are read again.
void deliverPropertyChanges(
    sd_bus_message *message, const std::string &session, const Deliver &deliver)
{
    // The body is read strictly in order: the interface name, an array of name and value pairs,
    // then an array of invalidated names. Any parse failure abandons the rest of the message,
    // though changes delivered by then stand.
    const char *interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0
        || sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char *name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0)
            return;
        const auto kind = kindOfProperty(name);
        int value = 0;
        // An unwanted value has to be skipped, not ignored: the entry can be left only once its
        // contents are consumed. Only the wanted properties are read as booleans, as others may
        // hold different types.
        if (kind ? sd_bus_message_read(message, "v", "b", &value) < 0
                 : sd_bus_message_skip(message, "v") < 0)
            return;
        if (kind)
            deliver({ *kind, value != 0 });
        if (sd_bus_message_exit_container(message) < 0)
            return;
    }
    if (sd_bus_message_exit_container(message) < 0
        || sd_bus_message_enter_container(message, 'a', "s") < 0)
        return;
    const char *name = nullptr;
    while (sd_bus_message_read(message, "s", &name) > 0) {
        const auto kind = kindOfProperty(name);
        if (!kind)
            continue;
        // The message carries no value here, so the property is fetched over the bus it came from.
        // A failed read delivers nothing.
        if (const auto value = readFlag(sd_bus_message_get_bus(message), session, name))
            deliver({ *kind, *value });
    }
}

// Lock and Unlock only ask a screen locker to act; the state is LockedHint, read again here.
void deliverLockRequest(sd_bus_message *message, const std::string &session, const Deliver &deliver)
{
    const char *member = sd_bus_message_get_member(message);
    // The match rule names no member, so other signals of the session interface arrive here too
    // and are turned away.
    if (!member || (std::string_view(member) != "Lock" && std::string_view(member) != "Unlock"))
        return;
    if (const auto locked = readFlag(sd_bus_message_get_bus(message), session, "LockedHint"))
        deliver({ LoginSessionChange::Kind::locked, *locked });
}

std::string sleepRule()
{
    return std::string("type='signal',sender='") + logindService + "',path='" + managerPath
        + "',interface='" + managerInterface + "',member='PrepareForSleep'";
}

// PropertiesChanged carries the name of the changed interface as its first argument; arg0 limits
// the match to the session's own properties.
std::string propertiesRule(const std::string &session)
{
    return std::string("type='signal',sender='") + logindService + "',path='" + session
        + "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='"
        + sessionInterface + "'";
}

std::string lockRequestRule(const std::string &session)
{
    return std::string("type='signal',sender='") + logindService + "',path='" + session
        + "',interface='" + sessionInterface + "'";
}

class LogindSession final : public LoginSession
{
public:
    LogindSession(std::shared_ptr<DBusConnection> bus, std::optional<std::string> session)
        : m_bus(std::move(bus))
        , m_session(std::move(session))
    {
    }

    bool isLocked() override
    {
        // With no session there is nothing to lock, and the answer is false. The same answer
        // stands in when the property cannot be read (the inner value_or) or the bus call does not
        // complete (the outer one).
        if (!m_session)
            return false;
        return m_bus
            ->performAndWait([session = *m_session](sd_bus *bus) {
                return readFlag(bus, session, "LockedHint").value_or(false);
            })
            .value_or(false);
    }

    std::optional<Date> loginTime() override
    {
        if (!m_session)
            return std::nullopt;
        // performAndWait wraps the result in a second optional; value_or(std::nullopt) flattens
        // the two, so a failed call and an unreadable property look alike.
        const auto microseconds
            = m_bus
                  ->performAndWait([session = *m_session](sd_bus *bus) {
                      return readSessionProperty<std::uint64_t>(bus, session, "Timestamp", 't');
                  })
                  .value_or(std::nullopt);
        // logind reports 0 for a time it does not know.
        if (!microseconds || *microseconds == 0)
            return std::nullopt;
        // A value of 1,500,000 microseconds becomes 1.5 seconds.
        return Date { static_cast<double>(*microseconds) / microsecondsPerSecond };
    }

    // Delivers changes only, with no opening report, so a caller that needs the starting state
    // asks isLocked(). One lock may arrive twice, from the lock request and from the property
    // change, so handlers must accept a repeated value.
    Subscription observe(Handler handler) override
    {
        // Cleared on the main thread when the subscription ends, so a change already posted
        // there never reaches an observer that has gone.
        auto observing = std::make_shared<bool>(true);
        auto shared = std::make_shared<Handler>(std::move(handler));
        const Deliver deliver = [observing, shared](LoginSessionChange change) {
            Queue::main().async([observing, shared, change] {
                if (*observing)
                    (*shared)(change);
            });
        };

        // Held through a shared pointer so that the cancelling closure owns the matches: they last
        // as long as the subscription's closure or until it clears them.
        auto matches = std::make_shared<std::vector<Subscription>>();
        matches->push_back(m_bus->addMatch(
            sleepRule(), [deliver](sd_bus_message *message) { deliverSleep(message, deliver); }));
        if (m_session) {
            // The callbacks take their own copy of the path and do not refer to this object.
            matches->push_back(m_bus->addMatch(propertiesRule(*m_session),
                [deliver, session = *m_session](sd_bus_message *message) {
                    deliverPropertyChanges(message, session, deliver);
                }));
            matches->push_back(m_bus->addMatch(lockRequestRule(*m_session),
                [deliver, session = *m_session](
                    sd_bus_message *message) { deliverLockRequest(message, session, deliver); }));
        }
        return Subscription([observing, matches] {
            *observing = false;
            matches->clear();
        });
    }

private:
    std::shared_ptr<DBusConnection> m_bus;
    std::optional<std::string> m_session;
};

} // namespace

std::shared_ptr<LoginSession> LoginSession::logind(std::shared_ptr<DBusConnection> systemBus)
{
    if (!systemBus)
        return nullptr;
    // The lookup must finish before the bus pointer is moved on the next line. A failed lookup is
    // no error: the object is then made without a session.
    auto session = systemBus->performAndWait(findSession).value_or(std::nullopt);
    return std::make_shared<LogindSession>(std::move(systemBus), std::move(session));
}

std::shared_ptr<LoginSession> LoginSession::system()
{
    // Opened on first use and shared by later callers. A null result is kept as well, so a bus
    // that was absent then is not tried again.
    static const std::shared_ptr<LoginSession> session
        = logind(DBusConnection::open(BusKind::system));
    return session;
}

} // namespace tarnwick
