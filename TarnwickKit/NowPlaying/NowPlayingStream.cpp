/*
 * Runs one child process that reports what is playing and turns its output into sources for the
 * monitor. The child is either the media bridge, which also takes commands on its input, or a
 * script tool used when the bridge is absent or has failed. A thread per child reads JSON lines
 * and reaps the process, then posts to the main queue, where deliver and streamDidEnd check that
 * the child is still the current one. An unexpected end schedules a restart, while stop drops the
 * child first so that its end is ignored.
 */
#include <TarnwickKit/NowPlaying/NowPlayingStream.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/NowPlaying/ScriptRunner.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Program/RunningProgram.h>
#include <TarnwickPlatform/Processes/Spawn.h>

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick {

namespace {

constexpr const char *libraryFileName = "TarnwickMediaBridge.so";
constexpr const char *loaderFileName = "tarnwick-media-bridge.pl";
constexpr std::size_t readChunk = 65536;
// The bridge's loader and a desktop entry are a few kilobytes; one past this is not read.
constexpr std::size_t smallFileLimit = 1024 * 1024;
// Statuses by which the bridge says it cannot work on this machine.
constexpr std::array bridgeCannotWorkStatuses { 3, 4, 9 };

// Valid text is returned as it is. Otherwise the round trip through ICU puts U+FFFD in place of
// malformed bytes, so one bad byte does not cost the whole line.
std::string decodedReplacingInvalid(std::string_view bytes)
{
    if (UnicodeText::isValidUTF8(bytes))
        return std::string(bytes);
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(text);
    return text;
}

// The "Name=" of a desktop entry's main group.
std::optional<std::string> desktopEntryName(const std::string &bundleIdentifier)
{
    const auto location = AppPresence::installedLocation(bundleIdentifier);
    const auto text = location ? OutsideFile::read(*location, smallFileLimit) : std::nullopt;
    if (!text)
        return std::nullopt;
    std::istringstream file(*text);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(file, line)) {
        // Each group header switches the flag, so a "Name=" in a later action group is not taken.
        // Localized keys such as "Name[de]=" do not match the prefix either.
        if (line.starts_with("["))
            inMainGroup = line == "[Desktop Entry]";
        else if (inMainGroup && line.starts_with("Name="))
            return line.substr(5);
    }
    return std::nullopt;
}

// A JSON null or a value of another type counts as absent, which lets the script write null for
// what it does not know.
std::optional<std::string> textField(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Integers are accepted too and widened to double.
std::optional<double> numberField(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

std::set<int> commandsField(const nlohmann::json &object)
{
    const auto found = object.find("commands");
    if (found == object.end() || !found->is_array())
        return {};
    std::set<int> commands;
    for (const auto &element : *found) {
        // One element that is not an integer discards the whole list. The empty set then reads as
        // unknown commands, which leaves both skip directions enabled in NowPlayingSource.
        if (!element.is_number_integer())
            return {};
        commands.insert(element.get<int>());
    }
    return commands;
}

// Both fields must be strings. A state line may carry "artworkKey" alone to name its artwork and
// is not caught here.
bool isArtworkLine(const nlohmann::json &object)
{
    return textField(object, "artworkKey") && textField(object, "artwork");
}

// A players line: "players" is an array and every element an object.
bool isPlayersLine(const nlohmann::json &object)
{
    const auto found = object.find("players");
    return found != object.end() && found->is_array()
        && std::ranges::all_of(*found, [](const nlohmann::json &element) { return element.is_object(); });
}

// The negative number addresses the process group, so helpers started by the child get the signal
// too. If the group cannot be signalled, the child alone is tried.
void signalGroup(pid_t pid, int signal)
{
    if (::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

} // namespace

// One child with its output pipe; a thread of its own reads the output and reaps the child.
struct NowPlayingStream::Child
{
    // The child is spawned in a group of its own, so this is meant to serve as the group's number
    // as well.
    pid_t pid = -1;
    UniqueDescriptor output;
    // A pidfd that becomes readable when the process ends. It stays closed when the kernel does
    // not provide one, and follow then watches the output instead.
    UniqueDescriptor exit;
    // Written by the reading thread and read by end() on another, hence atomic.
    std::atomic<bool> reaped { false };
    LineReader reader;

    // Only asks the child to terminate. Waiting for it remains the reading thread's work, so this
    // does not block.
    void end() const
    {
        if (!reaped)
            signalGroup(pid, SIGTERM);
    }
};

namespace {

using Child = NowPlayingStream::Child;
using Deliver = std::function<void(std::vector<std::string>)>;
using Ended = std::function<void(ProcessTermination)>;

// Reads what is there now; false at the end of the output.
bool readAvailable(Child &child, const Deliver &deliver)
{
    char buffer[readChunk];
    while (true) {
        const auto count = ::read(child.output.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // The descriptor is non-blocking, so EAGAIN means that the pipe is drained for now and
        // still open. Other errors are treated like the end of the output.
        if (count < 0)
            return errno == EAGAIN;
        if (count == 0)
            return false; // the bytes of an unfinished last line are dropped
        auto lines = child.reader.append(std::string_view(buffer, static_cast<std::size_t>(count)));
        // A chunk that completes no line delivers nothing. Its bytes wait in the reader for the
        // next chunk.
        if (!lines.empty())
            deliver(std::move(lines));
    }
}

ProcessTermination reap(Child &child)
{
    int status = 0;
    // A signal may interrupt the wait, and giving up then would leave a zombie and an unset
    // status.
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) { }
    // From here on end() sends no signal, because the system may give the number to another
    // process.
    child.reaped = true;
    if (WIFEXITED(status))
        return { ProcessTermination::Reason::exited, WEXITSTATUS(status) };
    return { ProcessTermination::Reason::signalled, WTERMSIG(status) };
}

// Until the child has ended: output goes to `deliver` batch by batch, then `ended` once.
void follow(std::shared_ptr<Child> child, Deliver deliver, Ended ended)
{
    bool outputOpen = true;
    while (child->exit.isOpen()) {
        // Once the output has closed, its slot holds -1, which poll ignores. Leaving the closed
        // pipe in would make poll return at once, over and over, until the exit.
        std::array<pollfd, 2> watched { pollfd { child->exit.get(), POLLIN, 0 },
                                        pollfd { outputOpen ? child->output.get() : -1, POLLIN, 0 } };
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Output is handled before the exit, so lines already written are delivered ahead of the
        // end. The loop stops at the child's exit rather than at the end of the output, because a
        // process it started may still hold the pipe open.
        if (watched[1].revents != 0)
            outputOpen = readAvailable(*child, deliver);
        if (watched[0].revents != 0)
            break;
    }
    // Without a process descriptor, the end of the output stands in for the exit.
    while (outputOpen && !child->exit.isOpen()) {
        pollfd output { child->output.get(), POLLIN, 0 };
        if (::poll(&output, 1, -1) < 0 && errno != EINTR)
            break;
        outputOpen = readAvailable(*child, deliver);
    }
    // Picks up what the child wrote between the last read and its exit.
    if (outputOpen)
        readAvailable(*child, deliver);
    // The wait comes before the callback, so the process is already reaped when the end is
    // reported.
    ended(reap(*child));
}

} // namespace

// Keeps the unfinished tail between calls: "ab\ncd" returns "ab" and holds "cd" until its newline
// arrives.
std::vector<std::string> LineReader::append(std::string_view data)
{
    const std::lock_guard lock(m_lock);
    m_pending.append(data);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n', start)) {
        // Decoding waits for the whole line, so a multibyte character split across two chunks is
        // put together again first.
        lines.push_back(decodedReplacingInvalid(std::string_view(m_pending).substr(start, end - start)));
        start = end + 1;
    }
    // Erased once after the loop, since the views and offsets above refer to the unshifted buffer.
    m_pending.erase(0, start);
    return lines;
}

std::string withoutAppSuffix(std::string name)
{
    if (name.ends_with(".app"))
        name.resize(name.size() - 4);
    return name;
}

namespace {

// The shared monitor owns the stream; this only finds it.
std::weak_ptr<NowPlayingStream> &sharedStream()
{
    static std::weak_ptr<NowPlayingStream> stream;
    return stream;
}

} // namespace

void NowPlayingStream::installShared()
{
    // Static because the environment keeps a plain pointer to it, which must outlive this call.
    static SerialQueue artworkQueue("app.hollowmarsh.nowplaying.artwork");
    Environment environment;
    environment.activity = &TarnwickActivity::shared();
    environment.clock = &Clock::system();
    environment.artworkQueue = &artworkQueue;
    environment.findBridge = installedBridge;
    environment.scriptTool = Script::Tool::defaultPath;
    environment.applicationName = desktopEntryName;
    auto &monitor = NowPlayingMonitor::shared();
    auto stream = make(monitor.weak_from_this(), std::move(environment));
    // The weak reference is taken before the next line moves the strong one away; after the move
    // it would be empty.
    sharedStream() = stream;
    monitor.setStreamControl(std::move(stream));
    // Comes last, so that the monitor already has its stream control when it updates.
    monitor.update();
}

std::shared_ptr<NowPlayingStream> NowPlayingStream::shared()
{
    return sharedStream().lock();
}

// A stream must be held by a shared_ptr, because launch and scheduleRestart take weak references
// to it through weak_from_this.
std::shared_ptr<NowPlayingStream> NowPlayingStream::make(std::weak_ptr<NowPlayingMonitor> monitor,
                                                         Environment environment)
{
    return std::shared_ptr<NowPlayingStream>(new NowPlayingStream(std::move(monitor), std::move(environment)));
}

NowPlayingStream::NowPlayingStream(std::weak_ptr<NowPlayingMonitor> monitor, Environment environment)
    : m_monitor(std::move(monitor)), m_environment(std::move(environment)),
      m_streamStarted { -std::numeric_limits<double>::max() }
{
}

// Without this the child would go on running. Callbacks still queued hold weak references and find
// nothing to call.
NowPlayingStream::~NowPlayingStream()
{
    stop();
}

// A folder counts only when it holds both the library and a readable loader; otherwise the next
// one is tried. The error code keeps the file checks from throwing.
std::optional<MediaBridgeLocation> NowPlayingStream::installedBridge()
{
    std::error_code error;
    for (const auto &candidate : RunningProgram::resourceFolders()) {
        const auto library = candidate / libraryFileName;
        if (!std::filesystem::is_regular_file(library, error))
            continue;
        if (auto loader = OutsideFile::read(candidate / loaderFileName, smallFileLimit))
            return MediaBridgeLocation { std::filesystem::weakly_canonical(library, error), std::move(*loader) };
    }
    return std::nullopt;
}

const std::optional<MediaBridgeLocation> &NowPlayingStream::bridgeLocation()
{
    // The outer optional says whether the search has been made, the inner one whether it found
    // anything. A failed search is thus remembered too and not repeated on each start.
    if (!m_bridgeLocation)
        m_bridgeLocation = m_environment.findBridge ? m_environment.findBridge() : std::nullopt;
    return *m_bridgeLocation;
}

std::optional<int> NowPlayingStream::childProcessIdentifier() const
{
    return m_stream ? std::optional(static_cast<int>(m_stream->pid)) : std::nullopt;
}

// Does nothing while a child runs. The bridge is preferred unless it is absent or has been marked
// as failed.
void NowPlayingStream::start()
{
    if (m_stream)
        return;
    // A restart still waiting would otherwise fire later for a stream that has already been
    // started.
    if (m_streamRestart)
        m_streamRestart->cancel();
    m_bridgeInput.reset();
    const bool bridge = bridgeLocation() && !m_bridgeFailed;
    // Taken before the launch, so that streamDidEnd can tell a long run from a quick failure.
    m_streamStarted = m_environment.clock->now();
    launch(bridge);
    // A failed launch shows only in m_stream staying empty. Marking the bridge as failed makes the
    // second call choose the script, so this recurses at most once.
    if (!m_stream && bridge) {
        m_bridgeInput.reset();
        m_bridgeFailed = true;
        start();
        return;
    }
    if (const auto monitor = m_monitor.lock())
        monitor->updateScriptTimer();
}

// Each early return leaves m_stream empty, which start reads as failure, and the descriptor owners
// close what was opened so far.
void NowPlayingStream::launch(bool bridge)
{
    int output[2];
    int input[2] = { -1, -1 };
    // Close-on-exec keeps these ends from leaking into other children. The copies that the spawn
    // actions place on the standard descriptors do not inherit the flag.
    if (::pipe2(output, O_CLOEXEC) != 0)
        return;
    UniqueDescriptor outputRead(output[0]);
    UniqueDescriptor outputWrite(output[1]);
    // A socket rather than a pipe, so a write after the child has gone fails without SIGPIPE.
    if (bridge && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return;
    UniqueDescriptor inputOurs(input[0]);
    // The child's ends close on our side when this function returns. If we kept the output's write
    // end, the reader would never see the end of the output.
    UniqueDescriptor inputChild(input[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (bridge)
        posix_spawn_file_actions_adddup2(&actions, inputChild.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto &location = bridgeLocation();
    // The bridge's loader is passed as program text, with the library's path as its argument. The
    // script tool gets no command channel.
    const auto pid = bridge
        ? spawnInOwnGroup(m_environment.perl, { "-e", location->loaderScript, location->library.string() },
                          std::nullopt, actions)
        : spawnInOwnGroup(m_environment.scriptTool, Script::arguments(scriptStreamProgram(), true), std::nullopt,
                          actions);
    posix_spawn_file_actions_destroy(&actions);
    if (!pid)
        return;

    auto child = std::make_shared<Child>();
    child->pid = *pid;
    child->output = std::move(outputRead);
    // Opened before the thread that reaps the child starts, so the number still refers to this
    // child even if it has already ended.
    child->exit = UniqueDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
    ::fcntl(child->output.get(), F_SETFL, O_NONBLOCK);
    m_stream = child;
    // Kept for the bridge alone; an open input is later the sign that the current child is a
    // bridge.
    if (bridge)
        m_bridgeInput = std::move(inputOurs);

    const std::weak_ptr<NowPlayingStream> weak = weak_from_this();
    std::weak_ptr<Child> weakChild = child;
    // Runs on the reading thread and only posts to the main queue, where the stream's state is
    // used. The weak references let a dropped stream or child go without waiting for queued lines.
    Deliver deliver = [weak, weakChild](std::vector<std::string> lines) {
        Queue::main().async([weak, weakChild, lines = std::move(lines)]() mutable {
            const auto stream = weak.lock();
            const auto child = weakChild.lock();
            if (stream && child)
                stream->deliver(child, std::move(lines));
        });
    };
    // Holds the child strongly, so its address cannot be reused before streamDidEnd has compared
    // it with m_stream.
    Ended ended = [weak, child](ProcessTermination termination) {
        Queue::main().async([weak, child, termination] {
            if (const auto stream = weak.lock())
                stream->streamDidEnd(child, termination);
        });
    };
    // The detached thread shares ownership of the child, so the descriptors stay open until it has
    // been reaped, even after stop has let go of it.
    std::thread(follow, child, std::move(deliver), std::move(ended)).detach();
}

void NowPlayingStream::deliver(const std::shared_ptr<Child> &child, std::vector<std::string> lines)
{
    // Lines a stopped or replaced child wrote on its way out are not the stream's any more.
    if (child != m_stream)
        return;
    handleStreamLine(lines);
}

// Clearing m_stream makes streamDidEnd ignore this child's end, so a deliberate stop neither
// counts against the bridge nor schedules a restart.
void NowPlayingStream::stop()
{
    if (m_streamRestart)
        m_streamRestart->cancel();
    m_bridgeInput.reset();
    if (m_stream) {
        m_stream->end();
        m_stream.reset();
    }
}

void NowPlayingStream::streamDidEnd(const std::shared_ptr<Child> &child, ProcessTermination termination)
{
    // The end of a stopped or replaced child must not disturb its successor.
    if (!m_stream || m_stream != child)
        return;
    m_stream.reset();
    // Must be asked before the input is reset below. Ends of the script child are not counted.
    if (m_bridgeInput.isOpen()) {
        // A run longer than longRun clears the earlier count, so that rare ends spread over a long
        // time do not add up. This end is then counted as the first.
        if (m_environment.clock->now().secondsSince(m_streamStarted) > longRun)
            m_bridgeStops = 0;
        ++m_bridgeStops;
        // One of the listed exit statuses rules the bridge out at once, while other ends do so
        // only after more than toleratedStops. A signal with the same number does not qualify,
        // hence the check of the reason.
        const bool cannotWork = termination.reason == ProcessTermination::Reason::exited
            && std::ranges::find(bridgeCannotWorkStatuses, termination.code) != bridgeCannotWorkStatuses.end();
        if (cannotWork || m_bridgeStops > toleratedStops)
            m_bridgeFailed = true;
    }
    m_bridgeInput.reset();
    if (const auto monitor = m_monitor.lock()) {
        // What the ended child last reported is no longer current, so the source is removed before
        // publishing.
        monitor->setSystemSource(std::nullopt);
        monitor->publish();
        monitor->updateScriptTimer();
    }
    scheduleRestart();
}

void NowPlayingStream::scheduleRestart()
{
    const std::weak_ptr<NowPlayingStream> weak = weak_from_this();
    // The conditions are checked when the delay has passed, not now, since the activity may have
    // ended or music may no longer be wanted. The handle is kept so that start and stop can cancel
    // the wait.
    m_streamRestart = Queue::main().asyncAfter(restartDelay, [weak] {
        const auto stream = weak.lock();
        const auto monitor = stream ? stream->m_monitor.lock() : nullptr;
        if (monitor && stream->m_environment.activity->isActive() && monitor->wantsMusic())
            stream->start();
    });
}

// Returns true only when the whole line was handed to the socket, which does not mean that the
// bridge has carried it out. With the script child it returns false.
bool NowPlayingStream::sendBridgeCommand(const std::string &line)
{
    if (!m_bridgeInput.isOpen())
        return false;
    const std::string bytes = line + "\n";
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal that would end
    // the process. It works on sockets only.
    const auto written = ::send(m_bridgeInput.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return written == static_cast<ssize_t>(bytes.size());
}

// Replaces the stored player with the same id and does nothing if there is none. The change is
// provisional: the next players line rebuilds the list from the bridge's own report.
void NowPlayingStream::applyLocally(const NowPlayingSource &player)
{
    const auto found = std::ranges::find_if(m_players, [&](const auto &p) { return p.id() == player.id(); });
    const auto monitor = m_monitor.lock();
    if (found == m_players.end() || !monitor)
        return;
    *found = player;
    monitor->setBridgePlayers(m_players, m_systemCurrent);
}

// Artwork lines are all passed on, but of the state lines in a batch only the last is applied. For
// state A, artwork, state B, the artwork is queued and A is skipped, because B already replaces
// it.
void NowPlayingStream::handleStreamLine(const std::vector<std::string> &lines)
{
    std::optional<nlohmann::json> state;
    for (const auto &line : lines) {
        // Parsing without exceptions yields a discarded value for malformed text, so a stray line
        // is skipped and the rest of the batch still counts.
        auto object = nlohmann::json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object())
            continue;
        if (isArtworkLine(object)) {
            m_environment.artworkQueue->async(
                [monitor = m_monitor, base64 = object["artwork"].get<std::string>(),
                 key = object["artworkKey"].get<std::string>()] {
                    if (const auto strong = monitor.lock())
                        strong->artworkArrived(base64, key);
                });
            continue;
        }
        state = std::move(object);
    }
    const auto monitor = m_monitor.lock();
    if (!state || !monitor)
        return;
    // A players line replaces the whole list, and an empty array clears it. Elements without a key
    // or a title are left out.
    if (isPlayersLine(*state)) {
        m_players.clear();
        for (const auto &element : (*state)["players"]) {
            if (auto player = sourceFrom(element, true))
                m_players.push_back(std::move(*player));
        }
        m_systemCurrent = textField(*state, "current");
        monitor->setBridgePlayers(m_players, m_systemCurrent);
    } else {
        // The script writes an empty object when nothing plays. It has no title, so the source is
        // cleared.
        monitor->setSystemSource(textField(*state, "title") ? sourceFrom(*state, false) : std::nullopt);
    }
    monitor->publish();
}

std::optional<NowPlayingSource> NowPlayingStream::sourceFrom(const nlohmann::json &object, bool fromBridge) const
{
    const auto key = textField(object, "key");
    auto title = textField(object, "title");
    // A title is always required. The key is required from the bridge alone, where it becomes the
    // source's identity.
    if ((fromBridge && !key) || !title)
        return std::nullopt;
    NowPlayingSource source;
    source.origin = fromBridge ? NowPlayingSource::Origin::player(*key) : NowPlayingSource::Origin::system();
    source.title = std::move(*title);
    // The parent application comes first, so that media played by a helper process is credited to
    // the application it belongs to.
    source.appID = textField(object, "parent");
    if (!source.appID)
        source.appID = textField(object, "bundle");
    source.appName = textField(object, "app");
    // The lookup reads a file, so it is made only when the line brings no name of its own.
    if (!source.appName && source.appID && m_environment.applicationName) {
        if (auto name = m_environment.applicationName(*source.appID))
            source.appName = withoutAppSuffix(std::move(*name));
    }
    source.artist = textField(object, "artist");
    const auto playing = object.find("playing");
    // Anything but a JSON true, including a missing field, counts as paused.
    source.isPlaying = playing != object.end() && playing->is_boolean() && playing->get<bool>();
    source.duration = numberField(object, "duration");
    source.elapsed = numberField(object, "elapsed");
    if (const auto stamp = numberField(object, "stamp"))
        source.stamp = Date { *stamp };
    source.rate = numberField(object, "rate").value_or(1.0);
    source.commands = commandsField(object);
    source.skipInterval = numberField(object, "skip").value_or(15.0);
    source.artworkKey = textField(object, "artworkKey");
    return source;
}

// The program checks once a second and writes a line when the state differs from the last one or
// more than 10 seconds have passed since the last write. A failed query gives an empty object. Its
// field names must match those read by sourceFrom, and it sends no key because it reports a single
// source.
const std::string &NowPlayingStream::scriptStreamProgram()
{
    static const std::string program = R"(function run() {
    $.NSBundle.bundleWithPath('/System/Library/PrivateFrameworks/MediaRemote.framework/').load;
    const request = $.NSClassFromString('MRNowPlayingRequest');
    const missing = (value) => value === undefined || value === null || (value.isNil && value.isNil());
    const text = (value) => {
        if (missing(value)) return null;
        const unwrapped = ObjC.unwrap(value);
        return typeof unwrapped === 'string' && unwrapped.length > 0 ? unwrapped : null;
    };
    const number = (value) => {
        if (missing(value)) return null;
        const unwrapped = ObjC.unwrap(value);
        return typeof unwrapped === 'number' ? unwrapped : null;
    };
    const nowPlaying = () => {
        try {
            const path = request.localNowPlayingPlayerPath;
            const item = request.localNowPlayingItem;
            if (missing(path) || missing(item)) return {};
            const client = path.client;
            const info = item.nowPlayingInfo;
            if (missing(client) || missing(info)) return {};
            const commands = [];
            let skip = null;
            const supported = request.localSupportedCommands;
            if (!missing(supported)) {
                for (let i = 0; i < supported.count; i++) {
                    const command = supported.objectAtIndex(i);
                    if (ObjC.unwrap(command.isEnabled) !== true) continue;
                    commands.push(ObjC.unwrap(command.command));
                    if (skip === null && !missing(command.options)) {
                        const intervals = ObjC.deepUnwrap(command.options.objectForKey('kMRMediaRemoteOptionSkipInterval'));
                        if (Array.isArray(intervals) && intervals.length > 0) skip = intervals[0];
                    }
                }
            }
            const stamp = info.objectForKey('kMRMediaRemoteNowPlayingInfoTimestamp');
            return {
                commands: commands,
                skip: skip,
                bundle: text(client.bundleIdentifier),
                parent: text(client.parentApplicationBundleIdentifier),
                app: text(client.displayName),
                title: text(info.objectForKey('kMRMediaRemoteNowPlayingInfoTitle')),
                artist: text(info.objectForKey('kMRMediaRemoteNowPlayingInfoArtist')),
                duration: number(info.objectForKey('kMRMediaRemoteNowPlayingInfoDuration')),
                elapsed: number(info.objectForKey('kMRMediaRemoteNowPlayingInfoElapsedTime')),
                rate: number(info.objectForKey('kMRMediaRemoteNowPlayingInfoPlaybackRate')),
                stamp: missing(stamp) ? null : stamp.timeIntervalSince1970,
                playing: ObjC.unwrap(request.localIsPlaying) === true,
            };
        } catch (error) {
            return {};
        }
    };
    const output = $.NSFileHandle.fileHandleWithStandardOutput;
    let last = '';
    let beat = 0;
    for (;;) {
        const line = JSON.stringify(nowPlaying());
        if (line !== last || Date.now() - beat > 10000) {
            output.writeData($(line + '\n').dataUsingEncoding($.NSUTF8StringEncoding));
            last = line;
            beat = Date.now();
        }
        $.NSRunLoop.currentRunLoop.runUntilDate($.NSDate.dateWithTimeIntervalSinceNow(1));
    }
})";
    return program;
}

} // namespace tarnwick
