/*
 * Watches the MPRIS players on the session bus, writes their state and artwork out as lines, and
 * passes incoming commands on to them. The thread that runs the event loop does all bus work and
 * owns nearly all state; one helper thread reads input, another makes thumbnails, and both hand
 * closures back through the inbox. A refresh lists the bus names, asks each player three questions
 * at once, counts the answers down, then writes the players line and sets the next poll. Commands
 * can only reach players that a finished refresh has recorded. Signals, the poll timer and sent
 * commands lead into the same refresh, of which one at most is under way.
 */
#include <TarnwickMediaBridge/MediaBridge.h>

#include <TarnwickMediaBridge/ArtworkThumbnail.h>
#include <TarnwickMediaBridge/BridgeProtocol.h>
#include <TarnwickMediaBridge/MprisClient.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <time.h>

#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

namespace tarnwick {

namespace {

constexpr const char *busService = "org.freedesktop.DBus";
constexpr const char *busPath = "/org/freedesktop/DBus";
constexpr const char *propertiesInterface = "org.freedesktop.DBus.Properties";

constexpr std::uint64_t microsecondsPerSecond = 1'000'000;
// Each client is judged with what has arrived by then, however slow it is.
constexpr std::uint64_t clientTimeLimit = 800'000;
constexpr std::uint64_t listTimeLimit = 2'000'000;
constexpr std::uint64_t commandTimeLimit = 2'000'000;
// After a command, the player's new state is read this much later.
constexpr std::uint64_t refreshAfterCommand = 150'000;
// MPRIS offers no skip interval of its own; the app's start value is used.
constexpr double skipSeconds = 15.0;
// Need not match the command piece limit: CommandPieces keeps an unfinished piece between reads.
constexpr std::size_t inputBufferSize = 512;

double seconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// For timer lengths only, which are not negative: 2.0 gives 2000000. Signed offsets go through
// microsecondsOf instead.
std::uint64_t microseconds(double value)
{
    return static_cast<std::uint64_t>(value * static_cast<double>(microsecondsPerSecond));
}

// Work handed to the loop's thread from other threads, in order.
class Inbox
{
public:
    // Non-blocking, so that a drain with nothing to read cannot stall the loop. A failed eventfd
    // leaves -1 here, which Bridge::start checks.
    Inbox() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

    int fd() const { return m_fd; }

    // Callable from any thread. The work is queued before the descriptor is signalled; the other
    // way round, the loop could wake, find the queue empty and leave the item lying until the next
    // post.
    void post(std::function<void()> work)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(work));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_fd, &one, sizeof one);
    }

    void drain()
    {
        // One read resets the counter, so three posts may be served by a single wake-up. Reading
        // before the swap matters: a post that slips in between causes one more, perhaps empty,
        // drain instead of being missed.
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(m_fd, &count, sizeof count);
        std::deque<std::function<void()>> work;
        {
            const std::lock_guard lock(m_mutex);
            work.swap(m_work);
        }
        // Runs with the lock released, so helper threads can go on posting while an item does its
        // work.
        for (auto &item : work)
            item();
    }

private:
    int m_fd;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
};

// One refresh: every player's replies, counted down to the finish.
struct Refresh
{
    bool forced = false;
    // Sized once, before the first question goes out; each Call refers to its client by index.
    std::vector<MprisClient> clients;
    // One for the gathering itself, so the finish cannot run before every call is out.
    std::size_t outstanding = 1;
};

// What a command needs of a player seen during the run: its bus name and its last track.
struct PlayerPath
{
    std::string busName;
    std::optional<std::string> trackID;
};

// Helper threads may touch only the inbox, the descriptor or job queue they serve, and the artwork
// mutex and condition. Everything else, the bus and the event loop included, belongs to the loop's
// thread and has no lock.
class Bridge
{
public:
    Bridge(sd_event *event, sd_bus *bus, int input, int output)
        : m_event(event), m_bus(bus), m_input(input), m_output(output)
    {
    }

    bool start()
    {
        // The null slot and source arguments leave these registrations owned by the bus and the
        // event loop, so nothing here has to release them. The second match tells of players that
        // appear or leave, the first of changed properties.
        if (m_inbox.fd() < 0
            || sd_event_add_io(m_event, nullptr, m_inbox.fd(), EPOLLIN, onInbox, this) < 0
            || sd_bus_match_signal(m_bus, nullptr, nullptr, mpris::objectPath, propertiesInterface,
                                   "PropertiesChanged", onChange, this) < 0
            || sd_bus_add_match(m_bus, nullptr,
                                "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                                "arg0namespace='org.mpris.MediaPlayer2'",
                                onChange, this) < 0)
            return false;
        // Threads start only once every registration has succeeded, as they keep using this object
        // and are never joined.
        std::thread([this] { readCommands(); }).detach();
        std::thread([this] { makeThumbnails(); }).detach();
        // Forced, so the app gets a first line even when there are no players.
        refreshPlayers(true);
        return true;
    }

private:
    // The user data of one pending bus call. Once the call is sent, its reply handler owns and
    // deletes it; if sending fails, the sender does. The shared pointer keeps the refresh alive
    // until its last reply is in.
    struct Call
    {
        Bridge *bridge;
        std::shared_ptr<Refresh> refresh;
        std::size_t index;
        enum class Kind { player, root, process } kind;
    };

    static int onInbox(sd_event_source *, int, std::uint32_t, void *self)
    {
        static_cast<Bridge *>(self)->m_inbox.drain();
        return 0;
    }

    // The signal's content is not read: whatever changed, all players are asked again.
    // refreshPlayers folds a burst of signals together.
    static int onChange(sd_bus_message *, void *self, sd_bus_error *)
    {
        static_cast<Bridge *>(self)->refreshPlayers(false);
        return 0;
    }

    static int onTimer(sd_event_source *, std::uint64_t, void *self)
    {
        static_cast<Bridge *>(self)->refreshPlayers(false);
        return 0;
    }

    // Blocks on input for the life of the process and hands whole commands to the loop.
    void readCommands()
    {
        BridgeProtocol::CommandPieces pieces;
        char buffer[inputBufferSize];
        while (true) {
            const auto count = ::read(m_input, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            // Both end of input and a read error other than an interruption end the reading.
            if (count <= 0)
                break;
            for (const auto &piece : pieces.append(std::string_view(buffer, static_cast<std::size_t>(count))))
                hand(piece);
        }
        if (const auto last = pieces.finish())
            hand(*last);
        // Posted instead of called, because the finish touches the loop's state, and so that
        // commands read earlier are handled first.
        m_inbox.post([this] { finish(); });
    }

    void hand(const std::string &piece)
    {
        // Parsing happens on the reading thread; a piece that is not a valid command is dropped
        // without an answer.
        if (auto command = BridgeProtocol::parseCommandLine(piece))
            m_inbox.post([this, command = std::move(*command)] { handleCommandLine(command); });
    }

    void finish()
    {
        // sd_event_exit only asks the loop to stop, and the rest of an inbox drain still runs. The
        // flag keeps that work from writing lines or starting refreshes.
        m_finished = true;
        sd_event_exit(m_event, BridgeProtocol::finished);
    }

    void refreshPlayers(bool forced)
    {
        if (m_finished)
            return;
        // Requests that come during a refresh are remembered as one: five signals in that time
        // give a single further refresh, started by finishRefresh and never forced.
        if (m_refreshBusy) {
            m_refreshAgain = true;
            return;
        }
        m_refreshBusy = true;
        auto refresh = std::make_shared<Refresh>();
        refresh->forced = forced;
        auto *call = new Call { this, refresh, 0, Call::Kind::player };
        // If the question cannot even be sent, the refresh finishes with no players. That clears
        // the busy flag and sets the next poll; otherwise no refresh would ever start again.
        if (!send(busService, busPath, busService, "ListNames", listTimeLimit, onNames, call, {})) {
            delete call;
            finishRefresh(*refresh);
        }
    }

    // True means the call is on its way and the handler will be run for a reply, an error or a
    // timeout, taking over the user data. False means the handler will not run and the user data
    // stays with the caller.
    bool send(const char *destination, const char *path, const char *interface, const char *member,
              std::uint64_t limit, sd_bus_message_handler_t handler, void *userdata,
              const std::function<int(sd_bus_message *)> &append)
    {
        sd_bus_message *message = nullptr;
        if (sd_bus_message_new_method_call(m_bus, &message, destination, path, interface, member) < 0)
            return false;
        const bool sent = (!append || append(message) >= 0)
            && sd_bus_call_async(m_bus, nullptr, message, handler, userdata, limit) >= 0;
        // Drops only our own reference; a call that was accepted holds one of its own.
        sd_bus_message_unref(message);
        return sent;
    }

    static int onNames(sd_bus_message *reply, void *userdata, sd_bus_error *)
    {
        const std::unique_ptr<Call> call(static_cast<Call *>(userdata));
        std::vector<std::string> names;
        // An error or timeout leaves the list empty, and the refresh then finishes with no
        // players.
        if (!sd_bus_message_is_method_error(reply, nullptr)
            && sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "s") >= 0) {
            const char *name = nullptr;
            while (sd_bus_message_read_basic(reply, 's', &name) > 0) {
                if (std::string_view(name).starts_with(MprisClient::namePrefix))
                    names.emplace_back(name);
            }
        }
        call->bridge->gather(call->refresh, names);
        return 0;
    }

    // With two players the count goes from 1 to 7; six replies and the settle at the end bring it
    // to 0. With no names, that settle finishes the refresh at once.
    void gather(const std::shared_ptr<Refresh> &refresh, const std::vector<std::string> &names)
    {
        refresh->clients.resize(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            refresh->clients[i].busName = names[i];
            ask(refresh, i, Call::Kind::player);
            ask(refresh, i, Call::Kind::root);
            ask(refresh, i, Call::Kind::process);
        }
        settle(refresh);
    }

    void ask(const std::shared_ptr<Refresh> &refresh, std::size_t index, Call::Kind kind)
    {
        const std::string &name = refresh->clients[index].busName;
        auto *call = new Call { this, refresh, index, kind };
        ++refresh->outstanding;
        bool sent = false;
        if (kind == Call::Kind::process) {
            // Capturing the name by reference is fine, since send runs the append function before
            // it returns.
            sent = send(busService, busPath, busService, "GetConnectionUnixProcessID", clientTimeLimit, onReply,
                        call, [&name](sd_bus_message *m) { return sd_bus_message_append(m, "s", name.c_str()); });
        } else {
            const char *interface = kind == Call::Kind::player ? mpris::playerInterface : mpris::rootInterface;
            sent = send(name.c_str(), mpris::objectPath, propertiesInterface, "GetAll", clientTimeLimit, onReply,
                        call, [interface](sd_bus_message *m) { return sd_bus_message_append(m, "s", interface); });
        }
        if (!sent) {
            delete call;
            // Taken back directly, not through settle: gather still holds its own count, so zero
            // cannot be reached here.
            --refresh->outstanding;
        }
    }

    static int onReply(sd_bus_message *reply, void *userdata, sd_bus_error *)
    {
        const std::unique_ptr<Call> call(static_cast<Call *>(userdata));
        // A failed or late answer leaves its fields unset but is still counted, so one silent
        // player cannot hold up the refresh beyond its time limit.
        if (!sd_bus_message_is_method_error(reply, nullptr))
            apply(call->refresh->clients[call->index], call->kind, reply);
        call->bridge->settle(call->refresh);
        return 0;
    }

    // The three replies may come in any order, as each kind fills fields of its own.
    static void apply(MprisClient &client, Call::Kind kind, sd_bus_message *reply)
    {
        switch (kind) {
        case Call::Kind::player: {
            mpris::Properties player;
            mpris::Properties metadata;
            if (mpris::readProperties(reply, player, &metadata)) {
                applyPlayerProperties(client, player, metadata);
                // Taken right after the position is read, because the app gets the two as a pair.
                client.stamp = seconds(CLOCK_REALTIME);
            }
            return;
        }
        case Call::Kind::root: {
            mpris::Properties root;
            if (mpris::readProperties(reply, root))
                applyRootProperties(client, root);
            return;
        }
        case Call::Kind::process: {
            std::uint32_t pid = 0;
            if (sd_bus_message_read(reply, "u", &pid) >= 0)
                client.processIdentifier = static_cast<int>(pid);
            return;
        }
        }
    }

    void settle(const std::shared_ptr<Refresh> &refresh)
    {
        if (--refresh->outstanding == 0)
            finishRefresh(*refresh);
    }

    // Runs once per refresh, when nothing is outstanding. Players without a title are recorded
    // too: they take commands and count towards the current client, and are removed only
    // afterwards, before the line and the poll interval are made.
    void finishRefresh(const Refresh &refresh)
    {
        std::vector<BridgeProtocol::Player> players;
        std::map<std::string, bool> playing;
        for (const auto &client : refresh.clients) {
            auto player = bridgePlayer(client);
            m_playerPaths[player.key] = { client.busName, client.trackID };
            playing[player.key] = client.isPlaying();
            if (player.artworkKey && client.artURL)
                requestArtwork(*player.artworkKey, *client.artURL);
            players.push_back(std::move(player));
        }
        const auto current = m_currentClient.update(playing);
        std::erase_if(players, [](const auto &p) { return !p.title; });
        emitPlayersLine(BridgeProtocol::playersLine(players, current), refresh.forced);
        schedulePoll(BridgeProtocol::pollInterval(players));
        // Must be cleared before the follow-up, or refreshPlayers would merely note the request
        // again.
        m_refreshBusy = false;
        if (std::exchange(m_refreshAgain, false))
            refreshPlayers(false);
    }

    void schedulePoll(double interval)
    {
        // Replaces any earlier timer, so the poll is counted from the latest refresh. The accuracy
        // lets the system group wake-ups: a 2 second poll may fire up to 0.5 seconds late.
        m_pollTimer = sd_event_source_disable_unref(m_pollTimer);
        sd_event_add_time_relative(m_event, &m_pollTimer, CLOCK_MONOTONIC, microseconds(interval),
                                   microseconds(interval / 4), onTimer, this);
    }

    void emitPlayersLine(const std::string &line, bool forced)
    {
        // The monotonic clock keeps the age of the last line right when the wall clock is set.
        if (m_gate.admit(line, forced, seconds(CLOCK_MONOTONIC)))
            write(line);
    }

    void write(const std::string &line)
    {
        if (m_finished)
            return;
        const std::string text = line + "\n";
        std::size_t done = 0;
        // A pipe may take only part of a line, so the rest is written in further rounds. An error
        // other than an interruption finishes the bridge.
        while (done < text.size()) {
            const auto count = ::write(m_output, text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                finish();
                return;
            }
            done += static_cast<std::size_t>(count);
        }
    }

    void requestArtwork(const std::string &key, const std::string &url)
    {
        // Skips a picture already sent or in work. A failed one is in neither set, so a later
        // refresh asks for it again.
        if (m_sentArtwork.contains(key) || !m_pendingArtwork.insert(key).second)
            return;
        {
            const std::lock_guard lock(m_artworkMutex);
            m_artworkJobs.emplace_back(key, url);
        }
        m_artworkReady.notify_one();
    }

    // One picture at a time, off the loop: fetching may take up to its time limit.
    void makeThumbnails()
    {
        while (true) {
            std::pair<std::string, std::string> job;
            {
                std::unique_lock lock(m_artworkMutex);
                m_artworkReady.wait(lock, [this] { return !m_artworkJobs.empty(); });
                job = std::move(m_artworkJobs.front());
                m_artworkJobs.pop_front();
            }
            const auto bytes = ArtworkFetch::bytes(job.second);
            const auto thumbnail = bytes ? ArtworkThumbnail::make(*bytes) : std::nullopt;
            auto text = thumbnail ? std::optional(ArtworkThumbnail::base64(*thumbnail)) : std::nullopt;
            // Posted on failure as well, since only artworkDone clears the pending key.
            m_inbox.post([this, key = std::move(job.first), text = std::move(text)] { artworkDone(key, text); });
        }
    }

    void artworkDone(const std::string &key, const std::optional<std::string> &base64)
    {
        m_pendingArtwork.erase(key);
        if (!base64)
            return;
        m_sentArtwork.insert(key);
        write(BridgeProtocol::artworkLine(key, *base64));
    }

    void handleCommandLine(const BridgeProtocol::CommandLine &command)
    {
        const auto found = m_playerPaths.find(command.key);
        if (found == m_playerPaths.end())
            return;
        const PlayerPath &path = found->second;
        if (command.verb == BridgeProtocol::CommandLine::Verb::seek) {
            // SetPosition names the track it is meant for, so without a track ID a seek is
            // dropped. A target of 12.5 seconds goes out as 12500000.
            if (path.trackID)
                sendPlayerMethod(path.busName, "SetPosition", [&](sd_bus_message *m) {
                    return sd_bus_message_append(m, "ox", path.trackID->c_str(), microsecondsOf(command.seconds));
                });
            return;
        }
        switch (command.number) {
        case BridgeProtocol::play: sendPlayerMethod(path.busName, "Play"); return;
        case BridgeProtocol::pause: sendPlayerMethod(path.busName, "Pause"); return;
        case BridgeProtocol::togglePlayPause: sendPlayerMethod(path.busName, "PlayPause"); return;
        case BridgeProtocol::nextTrack: sendPlayerMethod(path.busName, "Next"); return;
        case BridgeProtocol::previousTrack: sendPlayerMethod(path.busName, "Previous"); return;
        case BridgeProtocol::skipForward: seekBy(path.busName, skipSeconds); return;
        case BridgeProtocol::skipBackward: seekBy(path.busName, -skipSeconds); return;
        default: return; // a position change comes only as "seek"; other numbers have no MPRIS twin
        }
    }

    static std::int64_t microsecondsOf(double value)
    {
        return static_cast<std::int64_t>(value * static_cast<double>(microsecondsPerSecond));
    }

    // Seek is relative and in microseconds: skipping back sends -15000000.
    void seekBy(const std::string &busName, double offset)
    {
        sendPlayerMethod(busName, "Seek", [offset](sd_bus_message *m) {
            return sd_bus_message_append(m, "x", microsecondsOf(offset));
        });
    }

    void sendPlayerMethod(const std::string &busName, const char *member,
                          const std::function<int(sd_bus_message *)> &append = {})
    {
        // The user data is the bridge itself, not a Call, so a failed send leaves nothing to
        // delete.
        send(busName.c_str(), mpris::objectPath, mpris::playerInterface, member, commandTimeLimit, onCommandSent,
             this, append);
    }

    // Also runs when the player answers with an error or not in time. This one-shot timer is
    // separate from the poll timer and does not displace it.
    static int onCommandSent(sd_bus_message *, void *self, sd_bus_error *)
    {
        auto *bridge = static_cast<Bridge *>(self);
        sd_event_add_time_relative(bridge->m_event, nullptr, CLOCK_MONOTONIC, refreshAfterCommand, 0, onTimer, bridge);
        return 0;
    }

    sd_event *m_event;
    sd_bus *m_bus;
    int m_input;
    int m_output;
    Inbox m_inbox;
    bool m_finished = false;
    bool m_refreshBusy = false;
    bool m_refreshAgain = false;
    sd_event_source *m_pollTimer = nullptr;
    BridgeProtocol::PlayersLineGate m_gate;
    CurrentClient m_currentClient;
    // Overwritten by each refresh and kept when a player leaves; clients with equal keys share one
    // entry, the last one read.
    std::map<std::string, PlayerPath> m_playerPaths;
    std::set<std::string> m_sentArtwork;
    std::set<std::string> m_pendingArtwork;
    // Guards m_artworkJobs alone; the two key sets are used only on the loop's thread.
    std::mutex m_artworkMutex;
    std::condition_variable m_artworkReady;
    std::deque<std::pair<std::string, std::string>> m_artworkJobs;
};

} // namespace

int runMediaBridge(int input, int output)
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return BridgeProtocol::frameworkMissing;
    // A bus that goes away ends the loop, so the app sees an ordinary stop and restarts us.
    sd_bus_set_exit_on_disconnect(bus, 1);
    sd_event *event = nullptr;
    // The default event loop belongs to the calling thread, so it has to be run on this one too.
    if (sd_event_default(&event) < 0 || sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL) < 0)
        return BridgeProtocol::frameworkMissing;
    // Helper threads hold it until the process ends, so it is never destroyed.
    auto *bridge = new Bridge(event, bus, input, output);
    if (!bridge->start())
        return BridgeProtocol::frameworkMissing;
    const int status = sd_event_loop(event);
    // The loop returns the status given to sd_event_exit, or a negative error, which must not
    // become the exit status as it is.
    return status < 0 ? EXIT_FAILURE : status;
}

} // namespace tarnwick
