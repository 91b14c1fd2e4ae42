/*
 * Talks to the PulseAudio server to list its devices and to report when one appears or goes.
 * AudioServer::connect() starts a loop thread and blocks until the server is ready; requests then
 * go out under the loop's lock, and their callbacks fill a structure on the waiting caller's
 * stack. For a watch, an event travels from the loop thread through Connection::event and the
 * listener to the caller's queue. Shared state changes under the loop's lock, and a watch's target
 * must outlive the events that point to it.
 */
#include <TarnwickKit/Devices/AudioPropertyWatch.h>

#include <TarnwickPlatform/Support/OnDemandLibrary.h>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace tarnwick {

namespace {

constexpr const char *audioClientName = "Tarnwick Pennant";

// The sound server's library is opened with the first connection: most bars never make one.
#define TARNWICK_PULSE_FUNCTIONS(X)                                   \
    X(contextConnect, pa_context_connect)                             \
    X(contextDisconnect, pa_context_disconnect)                       \
    X(contextGetSinkInfoList, pa_context_get_sink_info_list)          \
    X(contextGetSourceInfoList, pa_context_get_source_info_list)      \
    X(contextGetState, pa_context_get_state)                          \
    X(contextNew, pa_context_new)                                     \
    X(contextSetStateCallback, pa_context_set_state_callback)         \
    X(contextSetSubscribeCallback, pa_context_set_subscribe_callback) \
    X(contextSubscribe, pa_context_subscribe)                         \
    X(contextUnref, pa_context_unref)                                 \
    X(operationGetState, pa_operation_get_state)                      \
    X(operationUnref, pa_operation_unref)                             \
    X(proplistGets, pa_proplist_gets)                                 \
    X(threadedMainloopFree, pa_threaded_mainloop_free)                \
    X(threadedMainloopGetApi, pa_threaded_mainloop_get_api)           \
    X(threadedMainloopLock, pa_threaded_mainloop_lock)                \
    X(threadedMainloopNew, pa_threaded_mainloop_new)                  \
    X(threadedMainloopSignal, pa_threaded_mainloop_signal)            \
    X(threadedMainloopStart, pa_threaded_mainloop_start)              \
    X(threadedMainloopStop, pa_threaded_mainloop_stop)                \
    X(threadedMainloopUnlock, pa_threaded_mainloop_unlock)            \
    X(threadedMainloopWait, pa_threaded_mainloop_wait)

// Library functions are called through this table under the short names of the list above, such as
// contextNew for pa_context_new. A further libpulse function needs an entry there first.
struct PulseCalls
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_PULSE_FUNCTIONS)
};

// Null when libpulse is missing.
const PulseCalls *loadPulse()
{
    return OnDemandCalls<PulseCalls>::shared("libpulse.so.0");
}

// Only once `loadPulse()` gave the library.
const PulseCalls &pulse()
{
    // connect() tests the library before it makes a Connection, so code that holds a Connection
    // may rely on this.
    return *loadPulse();
}

std::string audioProperty(const pa_proplist *properties, const char *key)
{
    // A missing list and a missing key both give an empty text. The library's pointer belongs to
    // the property list, so the value is copied into a string before the callback returns.
    const char *value = properties ? pulse().proplistGets(properties, key) : nullptr;
    return value ? value : "";
}

AudioDevice audioDeviceOf(AudioDevice::Direction direction, std::uint32_t index, const char *description,
    const pa_proplist *properties)
{
    AudioDevice device { direction, index, description ? description : "", audioProperty(properties, "device.bus"), {} };
    // Only Bluetooth devices get an address; for others it stays empty. The second key is read
    // only when the first one is absent or empty.
    if (device.bus == "bluetooth") {
        device.address = audioProperty(properties, "api.bluez5.address");
        if (device.address.empty())
            device.address = audioProperty(properties, "device.string");
    }
    return device;
}

// Collects the answers of both listing requests. It lives on the stack of devices(), which waits
// for each request before returning, and it carries the loop so that the callbacks can wake that
// wait.
struct AudioListing
{
    pa_threaded_mainloop *loop = nullptr;
    std::vector<AudioDevice> devices;
    bool failed = false;
};

// libpulse calls this once per output with end at 0, then a last time with end above 0 and no
// info, or below 0 on an error. Two outputs make three calls, and only the third wakes the waiting
// thread.
void audioSinkListed(pa_context *, const pa_sink_info *info, int end, void *userdata)
{
    auto &listing = *static_cast<AudioListing *>(userdata);
    if (end < 0)
        listing.failed = true;
    else if (info)
        listing.devices.push_back(audioDeviceOf(AudioDevice::Direction::output, info->index, info->description, info->proplist));
    if (end != 0)
        pulse().threadedMainloopSignal(listing.loop, 0);
}

// Follows the same pattern as the outputs and appends to the same list. Since devices() waits for
// the outputs first, inputs always come after them.
void audioSourceListed(pa_context *, const pa_source_info *info, int end, void *userdata)
{
    auto &listing = *static_cast<AudioListing *>(userdata);
    if (end < 0)
        listing.failed = true;
    // An output's monitor is no device of its own.
    else if (info && info->monitor_of_sink == PA_INVALID_INDEX)
        listing.devices.push_back(audioDeviceOf(AudioDevice::Direction::input, info->index, info->description, info->proplist));
    if (end != 0)
        pulse().threadedMainloopSignal(listing.loop, 0);
}

} // namespace

// Owns the loop and the context. The library's callbacks hold this object's address, so it must
// stay where it was allocated; moving the unique_ptr that owns it does not change that address.
struct AudioServer::Connection
{
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    std::function<void()> changed;

    ~Connection()
    {
        // Stopping joins the loop's thread, so no callback runs beside the teardown below, and it
        // must be called without the loop's lock. Each part is tested for null because connect()
        // may give up halfway.
        if (loop)
            pulse().threadedMainloopStop(loop);
        if (context) {
            // Disconnecting can call stateChanged, which still uses the loop; the loop is
            // therefore freed last.
            pulse().contextDisconnect(context);
            pulse().contextUnref(context);
        }
        if (loop)
            pulse().threadedMainloopFree(loop);
    }

    static void stateChanged(pa_context *, void *userdata)
    {
        // Only wakes the thread in connect(), which reads the new state for itself.
        pulse().threadedMainloopSignal(static_cast<Connection *>(userdata)->loop, 0);
    }

    // Only a device coming or going changes the list: the server also reports every volume step
    // and mute as a change of its device.
    static void event(pa_context *, pa_subscription_event_type_t type, std::uint32_t, void *userdata)
    {
        // Runs on the loop's thread with its lock held. The handler must be brief and must not
        // call this server's methods, since they take the lock, which libpulse forbids on that
        // thread.
        const auto &connection = *static_cast<Connection *>(userdata);
        // The type also holds which kind of object changed; the mask leaves only what happened to
        // it. A removed source is 0x21, and 0x21 & 0x30 gives 0x20, the value for removal.
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (connection.changed && (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE))
            connection.changed();
    }

    static void succeeded(pa_context *, int success, void *userdata)
    {
        auto *result = static_cast<std::pair<pa_threaded_mainloop *, int> *>(userdata);
        // Writes into the pair on the stack of subscribe(), where 0 stands until the server
        // confirms.
        result->second = success ? 1 : 0;
        pulse().threadedMainloopSignal(result->first, 0);
    }

    // With the loop locked: waits until the operation is done; false when it never started.
    bool await(pa_operation *operation)
    {
        if (!operation)
            return false;
        // Waiting releases the lock while asleep and takes it again on waking. Other signals, such
        // as a state change, wake it too, so the operation's own state is tested each time.
        while (pulse().operationGetState(operation) == PA_OPERATION_RUNNING)
            pulse().threadedMainloopWait(loop);
        pulse().operationUnref(operation);
        // True says that the operation is over, not that it worked; callers look at what their
        // callback recorded.
        return true;
    }
};

std::unique_ptr<AudioServer> AudioServer::connect(const std::optional<std::string> &address)
{
    if (!loadPulse())
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->loop = pulse().threadedMainloopNew();
    if (!connection->loop)
        return nullptr;
    connection->context = pulse().contextNew(pulse().threadedMainloopGetApi(connection->loop), audioClientName);
    if (!connection->context)
        return nullptr;
    pulse().contextSetStateCallback(connection->context, Connection::stateChanged, connection.get());
    // No address means the default server. The flag keeps libpulse from starting a server when
    // none is running. No lock is needed yet, as the loop's thread does not exist.
    if (pulse().contextConnect(connection->context, address ? address->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    // Locked before the start, so the new thread cannot change the state between the test below
    // and the wait; a signal sent in that gap would be lost.
    pulse().threadedMainloopLock(connection->loop);
    if (pulse().threadedMainloopStart(connection->loop) < 0) {
        pulse().threadedMainloopUnlock(connection->loop);
        return nullptr;
    }
    pa_context_state_t state = pulse().contextGetState(connection->context);
    // Passes through the connecting stages and ends when the context is ready, failed or
    // terminated. The caller blocks meanwhile.
    while (PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY) {
        pulse().threadedMainloopWait(connection->loop);
        state = pulse().contextGetState(connection->context);
    }
    // Must precede the return on failure, because destroying the connection stops the loop, which
    // would deadlock with the lock held.
    pulse().threadedMainloopUnlock(connection->loop);
    if (state != PA_CONTEXT_READY)
        return nullptr;
    return std::unique_ptr<AudioServer>(new AudioServer(std::move(connection)));
}

AudioServer::AudioServer(std::unique_ptr<Connection> connection) : m_connection(std::move(connection)) { }

AudioServer::~AudioServer() = default;

std::optional<std::vector<AudioDevice>> AudioServer::devices()
{
    AudioListing listing { m_connection->loop, {}, false };
    pulse().threadedMainloopLock(m_connection->loop);
    // The inputs are requested only if the request for outputs could be started. Both waits need
    // the lock taken above.
    const bool asked = m_connection->await(pulse().contextGetSinkInfoList(m_connection->context, audioSinkListed, &listing))
        && m_connection->await(pulse().contextGetSourceInfoList(m_connection->context, audioSourceListed, &listing));
    pulse().threadedMainloopUnlock(m_connection->loop);
    // Half a list is never returned: an error in either request gives none, while an empty list
    // means the server has no devices.
    if (!asked || listing.failed)
        return std::nullopt;
    // A member of a local structure is not moved on its own, so without std::move the whole list
    // would be copied.
    return std::move(listing.devices);
}

bool AudioServer::subscribe(std::function<void()> changed)
{
    std::pair<pa_threaded_mainloop *, int> result { m_connection->loop, 0 };
    pulse().threadedMainloopLock(m_connection->loop);
    // Handler and callback are set under one lock and before the request, so an event that arrives
    // right after the server's consent already finds both.
    m_connection->changed = std::move(changed);
    pulse().contextSetSubscribeCallback(m_connection->context, Connection::event, m_connection.get());
    // Limits events to outputs and inputs; streams, clients and other objects are not reported.
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
    const bool asked = m_connection->await(
        pulse().contextSubscribe(m_connection->context, mask, Connection::succeeded, &result));
    // Undoes both settings when the request could not be started or was refused, so a failed call
    // leaves no handler behind.
    if (!asked || result.second == 0) {
        pulse().contextSetSubscribeCallback(m_connection->context, nullptr, nullptr);
        m_connection->changed = nullptr;
    }
    pulse().threadedMainloopUnlock(m_connection->loop);
    return asked && result.second == 1;
}

void AudioServer::unsubscribe()
{
    // Taking the lock waits for an event callback in progress. Once this returns, the handler is
    // not called again, though the connection stays open.
    pulse().threadedMainloopLock(m_connection->loop);
    pulse().contextSetSubscribeCallback(m_connection->context, nullptr, nullptr);
    m_connection->changed = nullptr;
    pulse().threadedMainloopUnlock(m_connection->loop);
}

std::unique_ptr<AudioPropertyWatch> AudioPropertyWatch::make(AudioPropertyAddress address, Queue &queue,
    std::function<void()> handler, const std::optional<std::string> &server)
{
    // A device list is the one property that can be watched here; other addresses get no watch,
    // and no connection is tried.
    if (address != AudioProperties::deviceList)
        return nullptr;
    auto connection = AudioServer::connect(server);
    if (!connection)
        return nullptr;
    auto target = std::make_shared<Target>(Target { queue, std::move(handler) });
    std::unique_ptr<AudioPropertyWatch> watch(new AudioPropertyWatch(address, target, std::move(connection)));
    // The listener sees the target only by its address, as a client datum.
    watch->m_isRegistered = watch->m_server->subscribe([raw = target.get()] { listener(raw); });
    // Returning here destroys the watch and with it the connection made above.
    if (!watch->m_isRegistered)
        return nullptr;
    return watch;
}

AudioPropertyWatch::AudioPropertyWatch(
    AudioPropertyAddress address, std::shared_ptr<Target> target, std::unique_ptr<AudioServer> server)
    : m_address(address), m_context(std::move(target)), m_server(std::move(server))
{
}

AudioPropertyWatch::~AudioPropertyWatch() = default;

void AudioPropertyWatch::listener(Target *target)
{
    if (!target)
        return;
    // Called on the loop's thread with its lock held, so the handler is passed to the queue
    // instead of being run here. There it may take its time and ask the server for devices.
    target->queue.async(target->handler);
}

void AudioPropertyWatch::cancel()
{
    // A second call ends here, which also matters because the target has been given away by then.
    if (!m_isRegistered)
        return;
    m_isRegistered = false;
    // Comes before the target is released: after it, no listener call can still be using the raw
    // pointer.
    m_server->unsubscribe();
    // Runs already queued may still reach the handler: the target lives on a while after removal.
    m_context->queue.asyncAfter(releaseDelay, [target = std::exchange(m_context, nullptr)] { });
}

std::optional<std::uint32_t> audioObjectID(const AudioDevice &device)
{
    // Outputs and inputs are numbered separately, so output 3 and input 3 can both exist. The
    // output keeps 3 and the input becomes 3 | inputIdentifierBit. An index that already has that
    // bit would be ambiguous and gets no identifier.
    if ((device.index & inputIdentifierBit) != 0)
        return std::nullopt;
    return device.direction == AudioDevice::Direction::input ? device.index | inputIdentifierBit : device.index;
}

std::optional<std::vector<std::uint32_t>> audioObjectIDs(
    std::uint32_t object, std::uint32_t selector, std::uint32_t scope, const std::optional<std::string> &server)
{
    // Answers a single question, the system object's device list in the global scope; other
    // combinations give none without contacting the server.
    if (object != AudioProperties::systemObject || selector != AudioProperties::devices
        || scope != AudioProperties::scopeGlobal)
        return std::nullopt;
    // Opens a connection for this call alone; it closes on return.
    const auto connection = AudioServer::connect(server);
    if (!connection)
        return std::nullopt;
    const auto devices = connection->devices();
    if (!devices)
        return std::nullopt;
    std::vector<std::uint32_t> identifiers;
    // Devices without an identifier are left out, so the result can be shorter than the server's
    // list.
    for (const auto &device : *devices)
        if (const auto identifier = audioObjectID(device))
            identifiers.push_back(*identifier);
    return identifiers;
}

} // namespace tarnwick
