/*
 * Asks the desktop portal to let the user pick a colour and turns its signal into one
 * ColourPickAnswer. `pick` subscribes to Response signals first, then sends PickColor from a bus
 * callback; a signal from the right Request is parsed and its answer posted to the main queue.
 * PortalPick ties these steps together: its `finished` flag lets at most one answer reach `done`,
 * and its mutex guards the two Request paths. The caller must keep the returned handle until the
 * answer comes, since destroying it sets `finished`.
 */
#include <TarnwickPlatform/Desktop/DesktopPortalColourPicker.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

namespace {

constexpr const char *screenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char *requestInterface = "org.freedesktop.portal.Request";
constexpr std::uint32_t responseSuccess = 0;
// The call only opens the Request; the user's answer comes later, by signal.
constexpr std::uint64_t callTimeoutMicroseconds = 5'000'000;

std::optional<std::array<double, 3>> readColour(sd_bus_message *message)
{
    std::array<double, 3> rgb {};
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "(ddd)") <= 0)
        return std::nullopt;
    const bool read = sd_bus_message_read(message, "(ddd)", &rgb[0], &rgb[1], &rgb[2]) > 0;
    sd_bus_message_exit_container(message);
    return read ? std::optional(rgb) : std::nullopt;
}

// The Response signal's (u a{sv}): success with a "color" entry is a pick; anything else is a
// cancel (the user's, or the portal's own failure).
ColourPickAnswer readResponse(sd_bus_message *message)
{
    // The early return gives a default answer, whose kind is cancelled; the same default stands
    // when the entries hold no readable colour.
    std::uint32_t response = 0;
    if (sd_bus_message_read(message, "u", &response) < 0 || response != responseSuccess
        || sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0)
        return {};
    ColourPickAnswer answer;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char *key = nullptr;
        std::optional<std::array<double, 3>> colour;
        // Other keys have their variant skipped, because sd-bus leaves a dict entry only once its
        // contents have been consumed.
        if (sd_bus_message_read(message, "s", &key) >= 0 && key && std::strcmp(key, "color") == 0)
            colour = readColour(message);
        else
            sd_bus_message_skip(message, "v");
        sd_bus_message_exit_container(message);
        if (colour)
            answer = { ColourPickAnswer::Kind::picked, *colour };
    }
    sd_bus_message_exit_container(message);
    return answer;
}

// The state one pick shares between the main thread and the bus thread.
struct PortalPick
{
    std::function<void(ColourPickAnswer)> done;
    // Set by whichever comes first: the answer's run on the main queue, `close`, or the handle's
    // destruction. The atomic exchange lets just one of them act on it.
    std::atomic<bool> finished = false;
    std::mutex mutex;
    // Worked out from the unique name and token before the match is added, so the first signal can
    // already be compared with it.
    std::string expectedPath;
    // Older portals ignore the token and name the Request in the call's reply.
    std::string repliedPath;

    bool isOwnRequest(const char *path)
    {
        // The match rule lets through the Response of any Request, so the path is what tells this
        // pick's signal from another's.
        std::lock_guard lock(mutex);
        return path && (expectedPath == path || repliedPath == path);
    }

    std::string request()
    {
        std::lock_guard lock(mutex);
        // The path the portal replied with wins, as it names the real Request; until the reply
        // arrives the expected one is the best known.
        return repliedPath.empty() ? expectedPath : repliedPath;
    }

    static void answer(const std::shared_ptr<PortalPick> &pick, ColourPickAnswer answer)
    {
        // `finished` is tested when the block runs, not when it is posted, so a pick closed in
        // between still stays silent. The block holds the state, which therefore outlives the
        // handle if need be.
        Queue::main().async([pick, answer] {
            if (!pick->finished.exchange(true))
                pick->done(answer);
        });
    }
};

class DesktopPortalPick final : public ColourPicker::Pick
{
public:
    DesktopPortalPick(std::shared_ptr<DBusConnection> bus, std::shared_ptr<PortalPick> state,
        Subscription response)
        : m_bus(std::move(bus))
        , m_state(std::move(state))
        , m_response(std::move(response))
    {
    }

    ~DesktopPortalPick() override { m_state->finished = true; }

    void close() override
    {
        // After an answer or an earlier `close` there is no Request left to end, so no Close is
        // sent.
        if (m_state->finished.exchange(true))
            return;
        m_response.cancel();
        // The path is taken now, on the calling thread, and copied into the callback, so the
        // callback needs nothing from this object. Close is sent with no reply handler, so nothing
        // waits for it.
        m_bus->perform([path = m_state->request()](sd_bus *bus) {
            sd_bus_call_method_async(bus, nullptr, DesktopPortalSettings::service, path.c_str(),
                requestInterface, "Close", nullptr, nullptr, "");
        });
    }

private:
    std::shared_ptr<DBusConnection> m_bus;
    std::shared_ptr<PortalPick> m_state;
    Subscription m_response;
};

class UnavailablePick final : public ColourPicker::Pick
{
public:
    void close() override { }
};

// The rule names no path, since a portal that ignores the token picks one that is unknown until
// its reply; `isOwnRequest` does the narrowing.
std::string responseRule()
{
    return std::string("type='signal',interface='") + requestInterface + "',member='Response'";
}

} // namespace

ColourPicker &ColourPicker::system()
{
    // Created on first use and kept for the life of the process, so all callers share one
    // connection and one token counter.
    static DesktopPortalColourPicker picker { DBusConnection::open(BusKind::session) };
    return picker;
}

DesktopPortalColourPicker::DesktopPortalColourPicker(std::shared_ptr<DBusConnection> sessionBus)
    : m_bus(std::move(sessionBus))
{
}

std::string DesktopPortalColourPicker::requestPath(
    const std::string &uniqueName, const std::string &token)
{
    // For example ":1.42" with token "tarnwick1" ends in "/request/1_42/tarnwick1": the colon goes
    // and dots become underscores, as an object path allows neither.
    std::string sender = uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName;
    for (char &character : sender) {
        if (character == '.')
            character = '_';
    }
    return std::string(DesktopPortalSettings::path) + "/request/" + sender + "/" + token;
}

std::unique_ptr<ColourPicker::Pick> DesktopPortalColourPicker::pick(
    std::function<void(ColourPickAnswer)> done)
{
    auto state = std::make_shared<PortalPick>();
    state->done = std::move(done);
    const std::string uniqueName = m_bus ? m_bus->uniqueName() : std::string();
    // Without a unique name no Request path can be worked out. The answer is posted rather than
    // given by a direct call, so `done` arrives the same way as for a real pick.
    if (uniqueName.empty()) {
        PortalPick::answer(state, { ColourPickAnswer::Kind::unavailable, {} });
        return std::make_unique<UnavailablePick>();
    }
    // The counter gives each pick of this object its own token, and so its own path: "tarnwick1",
    // then "tarnwick2".
    const std::string token = "tarnwick" + std::to_string(++m_picks);
    state->expectedPath = requestPath(uniqueName, token);
    // Listen before calling, so an answer cannot come before anyone hears it.
    std::weak_ptr<PortalPick> weak = state;
    // The match does not keep the state alive: once nothing else holds it, a late signal finds no
    // pick and is ignored.
    auto response = m_bus->addMatch(responseRule(), [weak](sd_bus_message *message) {
        const auto pick = weak.lock();
        if (pick && pick->isOwnRequest(sd_bus_message_get_path(message)))
            PortalPick::answer(pick, readResponse(message));
    });
    // This callback holds the state strongly, because it may still need the mutex and paths after
    // the handle is gone.
    m_bus->perform([state, token](sd_bus *bus) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message *call = nullptr;
        sd_bus_message *reply = nullptr;
        const char *handle = nullptr;
        // The chain stops at the first failure, leaving later pointers null; the unref calls below
        // accept null, so one cleanup serves every outcome.
        const bool opened = sd_bus_message_new_method_call(bus, &call, DesktopPortalSettings::service,
                                DesktopPortalSettings::path, screenshotInterface, "PickColor")
                >= 0
            && sd_bus_message_append(call, "sa{sv}", "", 1, "handle_token", "s", token.c_str()) >= 0
            && sd_bus_call(bus, call, callTimeoutMicroseconds, &error, &reply) >= 0
            && sd_bus_message_read(reply, "o", &handle) >= 0 && handle;
        if (opened) {
            // `handle` points into the reply, so it is copied before the reply is released.
            std::lock_guard lock(state->mutex);
            state->repliedPath = handle;
        } else {
            // With no Request opened no Response will follow, so the pick must be answered here or
            // the caller would wait for ever.
            PortalPick::answer(state, { ColourPickAnswer::Kind::unavailable, {} });
        }
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_error_free(&error);
    });
    return std::make_unique<DesktopPortalPick>(m_bus, std::move(state), std::move(response));
}

} // namespace tarnwick
