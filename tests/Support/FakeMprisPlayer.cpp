/*
 * Publishes a media player on the session bus through sd-bus and answers property reads and method
 * calls from one shared State. The constructor stores the State, registers the two interfaces and
 * then claims the bus name; from there the getters read the State and the method handlers append
 * to its list of calls. With a connection open, set and state reach the State through
 * performAndWait, on the same connection whose callbacks use it. On the way out the name goes
 * first, then the registrations, then the State.
 */
#include <Support/FakeMprisPlayer.h>

#include <string_view>
#include <systemd/sd-bus.h>

namespace tarnwick::test {

namespace {

constexpr const char *objectPath = "/org/mpris/MediaPlayer2";
constexpr const char *rootInterface = "org.mpris.MediaPlayer2";
constexpr const char *playerInterface = "org.mpris.MediaPlayer2.Player";

} // namespace

// The userdata of every vtable callback. It sits on the heap behind m_exported, so the raw pointer
// given to sd-bus stays good until the destructor has dropped both slots.
struct FakeMprisPlayer::Exported
{
    State state;
    sd_bus_slot *root = nullptr;
    sd_bus_slot *player = nullptr;
};

namespace {

FakeMprisPlayer::State &stateOf(void *userdata)
{
    return static_cast<FakeMprisPlayer::Exported *>(userdata)->state;
}

// Appends one key and variant pair to a dictionary the caller has open. Only the first letter of
// `type` reaches append_basic, so it must be a single basic type. `value` follows sd-bus's rule:
// the character pointer itself for "s" and "o", the address of the integer for "x". After a
// negative result the remaining steps are skipped and that error is returned.
int appendVariant(sd_bus_message *reply, const char *key, const char *type, const void *value)
{
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0)
        r = sd_bus_message_append(reply, "s", key);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'v', type);
    if (r >= 0)
        r = sd_bus_message_append_basic(reply, type[0], value);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r >= 0 ? sd_bus_message_close_container(reply) : r;
}

// Sends the track id always and the other entries only when they are set, so an empty title or a
// length of 0 is absent from the dictionary, not blank. State::song, for example, yields id,
// title, album, length and artists but no art URL.
int getMetadata(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *userdata,
                sd_bus_error *)
{
    const auto &state = stateOf(userdata);
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0)
        r = appendVariant(reply, "mpris:trackid", "o", state.trackID.c_str());
    if (r >= 0 && !state.title.empty())
        r = appendVariant(reply, "xesam:title", "s", state.title.c_str());
    if (r >= 0 && !state.album.empty())
        r = appendVariant(reply, "xesam:album", "s", state.album.c_str());
    if (r >= 0 && state.lengthMicroseconds > 0)
        r = appendVariant(reply, "mpris:length", "x", &state.lengthMicroseconds);
    if (r >= 0 && !state.artURL.empty())
        r = appendVariant(reply, "mpris:artUrl", "s", state.artURL.c_str());
    // The artists are an array inside the variant, which appendVariant cannot write, so the
    // containers are opened by hand.
    if (r >= 0 && !state.artists.empty()) {
        r = sd_bus_message_open_container(reply, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append(reply, "s", "xesam:artist");
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'v', "as");
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'a', "s");
        for (const auto &artist : state.artists) {
            if (r >= 0)
                r = sd_bus_message_append(reply, "s", artist.c_str());
        }
        // Closes the array, the variant and the entry, innermost first. The dictionary itself is
        // closed by the return below.
        for (int i = 0; i < 3 && r >= 0; ++i)
            r = sd_bus_message_close_container(reply);
    }
    return r >= 0 ? sd_bus_message_close_container(reply) : r;
}

int getText(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply, void *userdata,
            sd_bus_error *)
{
    const auto &state = stateOf(userdata);
    const std::string_view name = property;
    // PlaybackStatus is what remains once the two root names are ruled out, so a new text property
    // in a vtable answers with it until it gets a branch here.
    const std::string &value = name == "Identity" ? state.identity
        : name == "DesktopEntry"                  ? *state.desktopEntry
                                                  : state.playbackStatus;
    return sd_bus_message_append(reply, "s", value.c_str());
}

int getNumber(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply, void *userdata,
              sd_bus_error *)
{
    const auto &state = stateOf(userdata);
    // The type code has to match both the C++ type passed and the signature in the vtable: a
    // double for Rate, a 64-bit integer for Position.
    if (std::string_view(property) == "Rate")
        return sd_bus_message_append(reply, "d", state.rate);
    return sd_bus_message_append(reply, "x", state.positionMicroseconds);
}

int getFlag(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply, void *userdata,
            sd_bus_error *)
{
    const auto &state = stateOf(userdata);
    const std::string_view name = property;
    // CanSeek is the fallback, so a new flag needs its own branch before it.
    const bool value = name == "CanControl" ? state.canControl
        : name == "CanPlay"                 ? state.canPlay
        : name == "CanPause"                ? state.canPause
        : name == "CanGoNext"               ? state.canGoNext
        : name == "CanGoPrevious"           ? state.canGoPrevious
                                            : state.canSeek;
    return sd_bus_message_append(reply, "b", static_cast<int>(value));
}

// Keeps just the member name, in order of arrival, and leaves the playback state alone: a Pause
// call does not change PlaybackStatus. The empty reply lets a caller that waits for an answer go
// on.
int recordCall(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    stateOf(userdata).calls.emplace_back(sd_bus_message_get_member(call));
    return sd_bus_reply_method_return(call, "");
}

// Records the arguments too, as in "SetPosition /org/tarnwick/track/1 5000000", without moving the
// position in the State. A call whose arguments cannot be read returns the error and is not
// recorded.
int setPosition(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    const char *track = nullptr;
    std::int64_t position = 0;
    const int r = sd_bus_message_read(call, "ox", &track, &position);
    if (r < 0)
        return r;
    stateOf(userdata).calls.push_back("SetPosition " + std::string(track) + " " + std::to_string(position));
    return sd_bus_reply_method_return(call, "");
}

// Serves a state with no desktop entry: the property is then missing from the interface, not
// empty.
const sd_bus_vtable rootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Identity", "s", getText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable rootTableWithEntry[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Identity", "s", getText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", getText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Position has no change flag, so clients must ask for it, as MPRIS prescribes. The unprivileged
// mark lets ordinary callers use the methods.
const sd_bus_vtable playerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getText, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", getNumber, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", getNumber, 0, 0),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanControl", "b", getFlag, 0, 0),
    SD_BUS_PROPERTY("CanPlay", "b", getFlag, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPause", "b", getFlag, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanGoNext", "b", getFlag, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getFlag, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanSeek", "b", getFlag, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD("Play", "", "", recordCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", recordCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", recordCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Next", "", "", recordCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", recordCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", setPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

FakeMprisPlayer::FakeMprisPlayer(std::string suffix, State state)
    : m_suffix(std::move(suffix)), m_bus(DBusConnection::open(BusKind::session)),
      m_exported(std::make_unique<Exported>())
{
    m_exported->state = std::move(state);
    if (!m_bus)
        return;
    Exported *exported = m_exported.get();
    const std::string name = busName();
    m_running = m_bus
                    ->performAndWait([exported, &name](sd_bus *bus) {
                        const auto *root = exported->state.desktopEntry ? rootTableWithEntry : rootTable;
                        // The name is requested last, so a client that sees it appear finds both
                        // interfaces already served. A negative result at any step ends the chain
                        // and leaves isRunning false.
                        return sd_bus_add_object_vtable(bus, &exported->root, objectPath, rootInterface, root, exported) >= 0
                            && sd_bus_add_object_vtable(bus, &exported->player, objectPath, playerInterface,
                                                        playerTable, exported) >= 0
                            && sd_bus_request_name(bus, name.c_str(), 0) >= 0;
                    })
                    .value_or(false);
}

FakeMprisPlayer::~FakeMprisPlayer()
{
    quit();
    if (!m_bus)
        return;
    Exported *exported = m_exported.get();
    // Runs even when the player never got its name, since the first interface may have been
    // registered before a later step failed. A slot that was never filled is null, which the unref
    // accepts.
    m_bus->performAndWait([exported](sd_bus *) {
        exported->root = sd_bus_slot_unref(exported->root);
        exported->player = sd_bus_slot_unref(exported->player);
        return true;
    });
}

std::string FakeMprisPlayer::busName() const
{
    return "org.mpris.MediaPlayer2." + m_suffix;
}

void FakeMprisPlayer::set(State state)
{
    if (!m_bus)
        return;
    Exported *exported = m_exported.get();
    m_bus->performAndWait([exported, &state](sd_bus *bus) {
        // Calls recorded so far carry over and replace any in the new state: after Play and a set,
        // the list still holds "Play".
        state.calls = std::move(exported->state.calls);
        exported->state = std::move(state);
        // Just these three are announced. A changed position or Can flag shows at the next read.
        return sd_bus_emit_properties_changed(bus, objectPath, playerInterface, "PlaybackStatus", "Metadata",
                                              "Rate", nullptr);
    });
}

// Copies the State inside performAndWait, so no callback is appending to the calls meanwhile. If
// the connection gives no result, the answer is a default State.
FakeMprisPlayer::State FakeMprisPlayer::state()
{
    if (!m_bus)
        return m_exported->state;
    Exported *exported = m_exported.get();
    return m_bus->performAndWait([exported](sd_bus *) { return exported->state; }).value_or(State {});
}

// Drops the name but keeps the interfaces registered until the destructor. Clearing m_running
// makes a second call, such as the destructor's, do nothing.
void FakeMprisPlayer::quit()
{
    if (!m_running)
        return;
    m_running = false;
    const std::string name = busName();
    m_bus->performAndWait([&name](sd_bus *bus) { return sd_bus_release_name(bus, name.c_str()); });
}

} // namespace tarnwick::test
