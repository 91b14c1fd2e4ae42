/*
 * Lists, reads and commands media players over D-Bus with blocking calls. Each request passes its
 * work to performAndWait, which supplies the sd_bus pointer that the helpers in the anonymous
 * namespace need; when it has no result, the caller gets an empty list, no player or false. A full
 * reading joins two property sets of the player with the process the bus reports, while change
 * signals only wake a handler, so callers read again for the new state.
 */
#include <TarnwickPlatform/Desktop/MprisPlayers.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/MprisProperties.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <systemd/sd-bus.h>
#include <variant>

namespace tarnwick {

namespace {

constexpr const char *busService = "org.freedesktop.DBus";
constexpr const char *busPath = "/org/freedesktop/DBus";
constexpr const char *busInterface = "org.freedesktop.DBus";
constexpr const char *propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr double microsecondsPerSecond = 1e6;

// Closes what sd-bus hands out when the scope ends.
struct Reply
{
    sd_bus_message *message = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~Reply()
    {
        sd_bus_message_unref(message);
        sd_bus_error_free(&error);
    }
};

std::uint64_t callTimeoutMicroseconds()
{
    return static_cast<std::uint64_t>(MprisPlayers::callTimeLimit * microsecondsPerSecond);
}

// Calls a method with the limit; `append` adds the arguments.
bool call(sd_bus *bus, const char *destination, const char *path, const char *interface,
          const char *member, Reply &reply,
          const std::function<int(sd_bus_message *)> &append = {})
{
    // The request is owned here and released on each path once it exists; the answer goes to the
    // caller's `reply`, which releases it.
    sd_bus_message *message = nullptr;
    if (sd_bus_message_new_method_call(bus, &message, destination, path, interface, member) < 0)
        return false;
    const bool built = !append || append(message) >= 0;
    const bool answered = built
        && sd_bus_call(bus, message, callTimeoutMicroseconds(), &reply.error, &reply.message) >= 0;
    sd_bus_message_unref(message);
    return answered;
}

// False can leave the entries read before a failure in `into`. The reply must outlive
// readProperties, which copies the values out of it.
bool getAll(sd_bus *bus, const std::string &busName, const char *interface,
            mpris::Properties &into, mpris::Properties *metadata = nullptr)
{
    Reply reply;
    return call(bus, busName.c_str(), mpris::objectPath, propertiesInterface, "GetAll", reply,
                [interface](sd_bus_message *m) { return sd_bus_message_append(m, "s", interface); })
        && mpris::readProperties(reply.message, into, metadata);
}

std::optional<std::string> textOf(const mpris::Properties &properties, const std::string &key)
{
    const auto found = properties.find(key);
    if (found == properties.end())
        return std::nullopt;
    if (const auto *text = std::get_if<std::string>(&found->second))
        return *text;
    return std::nullopt;
}

bool flagOf(const mpris::Properties &properties, const std::string &key)
{
    const auto found = properties.find(key);
    const auto *flag = found == properties.end() ? nullptr : std::get_if<bool>(&found->second);
    return flag && *flag;
}

// Takes a lone string as well as the list, so {"A", "B"} gives "A, B" and a plain "A" stays "A".
std::optional<std::string> joinedArtists(const mpris::Properties &metadata)
{
    const auto found = metadata.find("xesam:artist");
    if (found == metadata.end())
        return std::nullopt;
    if (const auto *single = std::get_if<std::string>(&found->second))
        return *single;
    const auto *list = std::get_if<std::vector<std::string>>(&found->second);
    if (!list || list->empty())
        return std::nullopt;
    std::string joined;
    for (const auto &artist : *list)
        joined += (joined.empty() ? "" : ", ") + artist;
    return joined;
}

std::optional<int> processOwning(sd_bus *bus, const std::string &name)
{
    Reply reply;
    std::uint32_t pid = 0;
    if (!call(bus, busService, busPath, busInterface, "GetConnectionUnixProcessID", reply,
              [&name](sd_bus_message *m) { return sd_bus_message_append(m, "s", name.c_str()); })
        || sd_bus_message_read(reply.message, "u", &pid) < 0)
        return std::nullopt;
    return static_cast<int>(pid);
}

std::vector<std::string> listPlayerNames(sd_bus *bus)
{
    Reply reply;
    std::vector<std::string> names;
    if (!call(bus, busService, busPath, busInterface, "ListNames", reply)
        || sd_bus_message_enter_container(reply.message, SD_BUS_TYPE_ARRAY, "s") < 0)
        return names;
    // At the array's end sd-bus returns 0 and leaves the pointer null, which readString turns into
    // nothing and so ends the loop.
    while (auto name = mpris::readString(reply.message, 's')) {
        // The prefix ends in a dot, so unique names such as ":1.5" and the bare
        // "org.mpris.MediaPlayer2" are left out.
        if (name->starts_with(MprisPlayer::namePrefix))
            names.push_back(*name);
    }
    return names;
}

// Makes up to three calls, each with its own limit, so one player can take about 6 seconds. Only
// the player interface is required.
std::optional<MprisPlayer> readPlayer(sd_bus *bus, const std::string &busName)
{
    mpris::Properties root;
    mpris::Properties player;
    mpris::Properties metadata;
    if (!getAll(bus, busName, mpris::playerInterface, player, &metadata))
        return std::nullopt;
    // A failure is ignored: without "DesktopEntry", "org.mpris.MediaPlayer2.vlc.instance42" still
    // gives the identifier "vlc".
    getAll(bus, busName, mpris::rootInterface, root);

    MprisPlayer result;
    result.busName = busName;
    result.bundleIdentifier = mprisBundleIdentifier(busName, textOf(root, "DesktopEntry"));
    result.processIdentifier = processOwning(bus, busName);
    result.identity = textOf(root, "Identity");
    result.playbackStatus = textOf(player, "PlaybackStatus").value_or("Stopped");
    result.rate = mpris::numberOf(player, "Rate").value_or(1.0);
    result.position = mpris::seconds(mpris::numberOf(player, "Position"));
    result.trackID = textOf(metadata, "mpris:trackid");
    result.title = textOf(metadata, "xesam:title");
    result.artist = joinedArtists(metadata);
    result.album = textOf(metadata, "xesam:album");
    result.length = mpris::seconds(mpris::numberOf(metadata, "mpris:length"));
    result.artURL = textOf(metadata, "mpris:artUrl");
    result.canControl = flagOf(player, "CanControl");
    result.canPlay = flagOf(player, "CanPlay");
    result.canPause = flagOf(player, "CanPause");
    result.canGoNext = flagOf(player, "CanGoNext");
    result.canGoPrevious = flagOf(player, "CanGoPrevious");
    result.canSeek = flagOf(player, "CanSeek");
    return result;
}

const char *memberFor(MprisCommand command)
{
    switch (command) {
    case MprisCommand::play: return "Play";
    case MprisCommand::pause: return "Pause";
    case MprisCommand::playPause: return "PlayPause";
    case MprisCommand::next: return "Next";
    case MprisCommand::previous: return "Previous";
    }
    return "PlayPause";
}

// listPlayerNames filters by one constant and bundleIdentifier strips the other; if they differed,
// listed names would keep their prefix in the identifier. The string_view compares the text, not
// the pointers.
static_assert(std::string_view(MprisPlayer::namePrefix) == mpris::namePrefix);

} // namespace

std::string mprisBundleIdentifier(std::string_view busName,
                                  const std::optional<std::string> &desktopEntry)
{
    return mpris::bundleIdentifier(busName, desktopEntry);
}

std::shared_ptr<MprisPlayers> MprisPlayers::openSession()
{
    auto bus = DBusConnection::open(BusKind::session);
    return bus ? std::make_shared<MprisPlayers>(std::move(bus)) : nullptr;
}

// The bus must not be null, as the methods use it unchecked; openSession returns null instead of
// building such an object.
MprisPlayers::MprisPlayers(std::shared_ptr<DBusConnection> bus) : m_bus(std::move(bus)) { }

std::vector<std::string> MprisPlayers::playerNames()
{
    return m_bus->performAndWait(listPlayerNames).value_or(std::vector<std::string> {});
}

std::optional<MprisPlayer> MprisPlayers::read(const std::string &busName)
{
    // The lambda may capture by reference because the caller waits for it. value_or merges two
    // kinds of nothing: no result from the bus work and no player read.
    return m_bus->performAndWait([&busName](sd_bus *bus) { return readPlayer(bus, busName); })
        .value_or(std::nullopt);
}

std::vector<MprisPlayer> MprisPlayers::readAll()
{
    return m_bus
        ->performAndWait([](sd_bus *bus) {
            std::vector<MprisPlayer> players;
            // Listing and reading run in one piece of bus work. A player that quits after the
            // listing fails its first call and is skipped; with three players the limits add up to
            // 10 calls, or 20 seconds.
            for (const auto &name : listPlayerNames(bus)) {
                if (auto player = readPlayer(bus, name))
                    players.push_back(std::move(*player));
            }
            return players;
        })
        .value_or(std::vector<MprisPlayer> {});
}

bool MprisPlayers::send(const std::string &busName, MprisCommand command)
{
    return m_bus
        ->performAndWait([&busName, command](sd_bus *bus) {
            Reply reply;
            return call(bus, busName.c_str(), mpris::objectPath, mpris::playerInterface,
                        memberFor(command), reply);
        })
        .value_or(false);
}

bool MprisPlayers::setPosition(const std::string &busName, double seconds)
{
    return m_bus
        ->performAndWait([&busName, seconds](sd_bus *bus) {
            // MPRIS wants the track ID with the position and ignores a stale one, so it is read
            // afresh just before.
            const auto player = readPlayer(bus, busName);
            // llround has no defined result for NaN or infinity, so these are turned away first.
            if (!player || !player->trackID || !std::isfinite(seconds))
                return false;
            const auto microseconds = static_cast<std::int64_t>(std::llround(seconds * microsecondsPerSecond));
            Reply reply;
            return call(bus, busName.c_str(), mpris::objectPath, mpris::playerInterface,
                        "SetPosition", reply,
                        [&](sd_bus_message *m) {
                            // The 64-bit type must match "x" in this variadic call; a track ID
                            // that is no valid object path makes the append fail and nothing is
                            // sent.
                            return sd_bus_message_append(m, "ox", player->trackID->c_str(), microseconds);
                        });
        })
        .value_or(false);
}

Subscription MprisPlayers::observeChanges(std::function<void()> handler)
{
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    const auto relay = [shared](sd_bus_message *) { (*shared)(); };
    std::vector<Subscription> parts;
    // No sender is named, since each player signals from its own connection; the shared object
    // path picks out players.
    parts.push_back(m_bus->addMatch(std::string("type='signal',interface='") + propertiesInterface
                                        + "',member='PropertiesChanged',path='" + mpris::objectPath
                                        + "'",
                                    relay));
    // arg0namespace matches the name itself and names below it after a dot, so players coming and
    // going are caught.
    parts.push_back(m_bus->addMatch(std::string("type='signal',sender='") + busService
                                        + "',member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'",
                                    relay));
    auto all = std::make_shared<std::vector<Subscription>>(std::move(parts));
    return Subscription([all] { all->clear(); });
}

} // namespace tarnwick
