/*
 * Turns a request to play, skip or seek into a change of the local copy of the source and a
 * message to its player. A public call settles on a source through chosen; then sendCommand or
 * seek stamps a copy with the present time, stores it through applyAndPublish and branches on the
 * source's origin. Bridge players get a text line, the system source a one-shot JavaScript
 * program, and scripted players an AppleScript body. Answers come back later through closures that
 * hold the monitor and the stream weakly.
 */
#include <TarnwickKit/NowPlaying/NowPlayingCommands.h>

#include <TarnwickKit/NowPlaying/NowPlayingMonitor.h>
#include <TarnwickKit/NowPlaying/NowPlayingStream.h>
#include <TarnwickKit/NowPlaying/ScriptedPlayers.h>
#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopOpener.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>
#include <charconv>

#include <systemd/sd-bus.h>

namespace tarnwick {

namespace {

// Each program below starts with this line, because the MediaRemote names it goes on to use are
// found only once the framework is loaded into the process.
constexpr const char *frameworkLine
    = "$.NSBundle.bundleWithPath('/System/Library/PrivateFrameworks/MediaRemote.framework/').load;";
// A command program would otherwise end straight after its call; this keeps its process alive for
// another 0.4 seconds.
constexpr const char *runLoopLine
    = "$.NSRunLoop.currentRunLoop.runUntilDate($.NSDate.dateWithTimeIntervalSinceNow(0.4));";

// The format counts only together with a precision. Without one, to_chars picks the shortest text
// that reads back as the same double, fixed or scientific. The locale plays no part in either
// case.
std::string decimalText(double value, std::chars_format format, std::optional<int> precision)
{
    char buffer[64];
    const auto result = precision ? std::to_chars(buffer, buffer + sizeof buffer, value, format, *precision)
                                  : std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the returned end pointer sets the length.
    return std::string(buffer, result.ptr);
}

// Where a desktop application answers org.freedesktop.Application: its name as a path.
std::string applicationObjectPath(const std::string &bundleIdentifier)
{
    // As an example, "org.example-app.Player" ends up as "/org/example_app/Player".
    std::string path = "/" + bundleIdentifier;
    std::ranges::replace(path, '.', '/');
    // D-Bus object paths allow only letters, digits and underscores between the slashes, so a
    // hyphen cannot stay.
    std::ranges::replace(path, '-', '_');
    return path;
}

// Tells whether the application was already running, not whether it came forward: the call has no
// reply handler, and a session bus that cannot be opened still leaves the answer true. openPlayer
// launches the application only on false.
bool activateOnSessionBus(const std::string &bundleIdentifier)
{
    if (!AppPresence::running(bundleIdentifier))
        return false;
    if (const auto bus = DBusConnection::open(BusKind::session)) {
        // The closure holds its own copy of the identifier, so it does not depend on the caller's
        // reference. "a{sv}" with a count of 0 passes Activate an empty dictionary.
        bus->perform([bundleIdentifier](sd_bus *connection) {
            sd_bus_call_method_async(connection, nullptr, bundleIdentifier.c_str(),
                                     applicationObjectPath(bundleIdentifier).c_str(), "org.freedesktop.Application",
                                     "Activate", nullptr, nullptr, "a{sv}", 0);
        });
    }
    return true;
}

void launchInstalled(const std::string &bundleIdentifier)
{
    if (const auto entry = AppPresence::installedLocation(bundleIdentifier))
        DesktopOpener::shared().launchDesktopEntry(*entry);
}

} // namespace

int commandNumber(NowPlayingCommand command)
{
    switch (command) {
    case NowPlayingCommand::play: return NowPlayingSource::play;
    case NowPlayingCommand::pause: return NowPlayingSource::pause;
    case NowPlayingCommand::togglePlayPause: return NowPlayingSource::togglePlayPause;
    case NowPlayingCommand::nextTrack: return NowPlayingSource::nextTrack;
    case NowPlayingCommand::previousTrack: return NowPlayingSource::previousTrack;
    case NowPlayingCommand::skipForward: return NowPlayingSource::skipForward;
    case NowPlayingCommand::skipBackward: return NowPlayingSource::skipBackward;
    case NowPlayingCommand::seek: return NowPlayingSource::changePlaybackPosition;
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return NowPlayingSource::play;
}

std::optional<std::string> appleScriptVerb(NowPlayingCommand command)
{
    switch (command) {
    case NowPlayingCommand::play: return "play";
    case NowPlayingCommand::pause: return "pause";
    case NowPlayingCommand::togglePlayPause: return "playpause";
    case NowPlayingCommand::nextTrack: return "next track";
    case NowPlayingCommand::previousTrack: return "previous track";
    // The two interval skips and seek land here. A scripted player is moved to a position by the
    // script body that NowPlayingCommands::seek builds.
    default: return std::nullopt;
    }
}

namespace NowPlayingScripts {

std::string shortestDecimal(double value)
{
    std::string text = decimalText(value, std::chars_format::general, std::nullopt);
    // A whole number has no point yet: 30 gives "30" and becomes "30.0", while 12.5 is left alone.
    // The letters catch texts to which ".0" must not be added, such as "1e+22", "nan" and "inf".
    if (text.find_first_of(".enai") == std::string::npos)
        text += ".0";
    return text;
}

std::string twoDecimals(double value)
{
    return decimalText(value, std::chars_format::fixed, 2);
}

std::string sendCommand(int number)
{
    // The binding gives the C function's return and argument types and has to come before the
    // call. The command goes out with an empty options dictionary.
    return std::string(frameworkLine) + "\nObjC.bindFunction('MRMediaRemoteSendCommand', ['bool', ['int', 'id']]);\n"
        + "$.MRMediaRemoteSendCommand(" + std::to_string(number) + ", $.NSDictionary.dictionary);\n" + runLoopLine;
}

std::string setElapsed(double seconds)
{
    // The value keeps its full precision here, so 31.456 stays 31.456, whereas the other two roads
    // in seek round to two decimals.
    return std::string(frameworkLine) + "\nObjC.bindFunction('MRMediaRemoteSetElapsedTime', ['void', ['double']]);\n"
        + "$.MRMediaRemoteSetElapsedTime(" + shortestDecimal(seconds) + ");\n" + runLoopLine;
}

// Built on the first call and kept for the life of the process, so the reference stays valid. The
// program yields an empty object when the player path, its client, the item or its info is
// missing, or when anything throws. Disabled commands are left out, and the skip interval is the
// first one found on an enabled command. The stamp is in seconds since 1970. The JSON text is the
// value of the last expression.
const std::string &nowPlayingReader()
{
    static const std::string script = std::string(frameworkLine) + R"(
const request = $.NSClassFromString('MRNowPlayingRequest');
const missing = (value) => value === undefined || value === null || (value.isNil && value.isNil());
const text = (value) => { if (missing(value)) return null; const v = ObjC.unwrap(value); return typeof v === 'string' && v.length > 0 ? v : null; };
const number = (value) => { if (missing(value)) return null; const v = ObjC.unwrap(value); return typeof v === 'number' ? v : null; };
const read = () => {
    try {
        const path = request.localNowPlayingPlayerPath;
        const item = request.localNowPlayingItem;
        if (missing(path) || missing(item) || missing(path.client) || missing(item.nowPlayingInfo)) return {};
        const client = path.client;
        const info = item.nowPlayingInfo;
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
JSON.stringify(read()))";
    return script;
}

} // namespace NowPlayingScripts

// With these functions postPlayKey answers false, so pressPlayKey always goes on to its script.
NowPlayingCommands::Environment NowPlayingCommands::Environment::system()
{
    Environment environment;
    environment.clock = &Clock::system();
    environment.runScript = [](std::string script, bool javaScript, Script::Completion completion) {
        Script::run(std::move(script), javaScript, std::move(completion));
    };
    // Linux lets no application post another's key events.
    environment.postPlayKey = [] { return false; };
    environment.activateRunning = activateOnSessionBus;
    environment.openInstalled = launchInstalled;
    return environment;
}

// The monitor is held weakly, so each use has to lock it and cope with its being gone. The stream
// is shared and may be null.
NowPlayingCommands::NowPlayingCommands(std::weak_ptr<NowPlayingMonitor> monitor,
                                       std::shared_ptr<NowPlayingStream> stream, Environment environment)
    : m_monitor(std::move(monitor)), m_stream(std::move(stream)), m_environment(std::move(environment))
{
}

// A source given by the caller wins over the monitor's current one. The result is empty when
// neither exists or the monitor is gone.
std::optional<NowPlayingSource> NowPlayingCommands::chosen(std::optional<NowPlayingSource> source) const
{
    if (source)
        return source;
    const auto monitor = m_monitor.lock();
    return monitor ? monitor->current() : std::nullopt;
}

void NowPlayingCommands::playPause(std::optional<NowPlayingSource> source)
{
    source = chosen(std::move(source));
    // With nothing to address, the request becomes a general play key press.
    if (!source) {
        pressPlayKey();
        return;
    }
    const auto &commands = source->commands;
    // Toggle is sent only to a source that offers it without play. One that offers both and is
    // playing gets an explicit pause, so the result does not depend on the player agreeing about
    // its present state.
    if (commands.contains(NowPlayingSource::togglePlayPause) && !commands.contains(NowPlayingSource::play))
        sendCommand(NowPlayingCommand::togglePlayPause, *source);
    else
        sendCommand(source->isPlaying ? NowPlayingCommand::pause : NowPlayingCommand::play, *source);
}

void NowPlayingCommands::goBack(std::optional<NowPlayingSource> source)
{
    if (source = chosen(std::move(source)); source)
        skip(*source, false);
}

void NowPlayingCommands::goForward(std::optional<NowPlayingSource> source)
{
    if (source = chosen(std::move(source)); source)
        skip(*source, true);
}

// Picks one of three ways to move: a seek by the skip interval, a track change, or the player's
// own interval skip.
void NowPlayingCommands::skip(const NowPlayingSource &source, bool forward)
{
    if (source.seeksOnly()) {
        // An unknown position counts as 0. With an interval of 15, a position of 40 leads to 55 or
        // 25, and seek clamps whatever falls outside the track.
        const double position = source.position(m_environment.clock->now()).value_or(0);
        seek(source, forward ? position + source.skipInterval : position - source.skipInterval);
        return;
    }
    // Track skipping wins when both kinds are offered, and is also tried when neither is.
    if (source.hasTrackSkipping() || !source.hasIntervalSkipping())
        sendCommand(forward ? NowPlayingCommand::nextTrack : NowPlayingCommand::previousTrack, source);
    else
        sendCommand(forward ? NowPlayingCommand::skipForward : NowPlayingCommand::skipBackward, source);
}

void NowPlayingCommands::sendCommand(NowPlayingCommand command, const NowPlayingSource &source)
{
    const Date now = m_environment.clock->now();
    // Worked out from the unchanged source, before the play state flips, and stored with now as
    // its stamp, so the copy carries on from where playback stands.
    const auto position = source.position(now);
    NowPlayingSource copy = source;
    copy.elapsed = position;
    copy.stamp = now;
    switch (command) {
    case NowPlayingCommand::play: copy.isPlaying = true; break;
    case NowPlayingCommand::pause: copy.isPlaying = false; break;
    case NowPlayingCommand::togglePlayPause: copy.isPlaying = !copy.isPlaying; break;
    case NowPlayingCommand::skipForward:
    case NowPlayingCommand::skipBackward:
        // At 95 of 100 seconds, a step of 15 gives 110 and is cut to 100; at 5 seconds, a step
        // back gives -10 and becomes 0. Without a duration there is no upper limit, and an unknown
        // position stays unknown.
        if (position) {
            const double step = command == NowPlayingCommand::skipForward ? source.skipInterval : -source.skipInterval;
            double target = std::max(0.0, *position + step);
            if (source.duration)
                target = std::min(target, *source.duration);
            copy.elapsed = target;
        }
        break;
    default: break;
    }
    applyAndPublish(copy);

    // Routing uses the source as it was passed in; only the published copy carries the predicted
    // state.
    const int number = commandNumber(command);
    switch (source.origin.kind) {
    case NowPlayingSource::Origin::Kind::player:
        sendBridgeCommand("cmd " + source.origin.payload + " " + std::to_string(number));
        return;
    case NowPlayingSource::Origin::Kind::system:
        runSystemCommand(number);
        return;
    case NowPlayingSource::Origin::Kind::script:
        if (const auto verb = appleScriptVerb(command))
            runScriptedPlayer(source.origin.payload, *verb);
        return;
    }
}

void NowPlayingCommands::seek(std::optional<NowPlayingSource> source, double seconds)
{
    source = chosen(std::move(source));
    // Nothing is changed or sent for a source that cannot seek, so its shown position does not
    // jump.
    if (!source || !source->canSeek())
        return;
    // With a duration of 200, a request for 250 becomes 200 and one for -5 becomes 0. The clamped
    // value is both shown and sent.
    double target = std::max(0.0, seconds);
    if (source->duration)
        target = std::min(target, *source->duration);
    NowPlayingSource copy = *source;
    copy.elapsed = target;
    copy.stamp = m_environment.clock->now();
    applyAndPublish(copy);

    switch (source->origin.kind) {
    case NowPlayingSource::Origin::Kind::player:
        sendBridgeCommand("seek " + source->origin.payload + " " + NowPlayingScripts::twoDecimals(target));
        return;
    case NowPlayingSource::Origin::Kind::system:
        // Unlike runSystemCommand, this reads nothing back, so the copy stored above stands until
        // the next report.
        m_environment.runScript(NowPlayingScripts::setElapsed(target), true, [](std::optional<std::string>) { });
        return;
    case NowPlayingSource::Origin::Kind::script:
        runScriptedPlayer(source->origin.payload, "set player position to " + NowPlayingScripts::twoDecimals(target));
        return;
    }
}

// The order matters: publish builds its list from the stored state, so it must run after the copy
// is in place.
void NowPlayingCommands::applyAndPublish(const NowPlayingSource &copy)
{
    applyLocally(copy);
    if (const auto monitor = m_monitor.lock())
        monitor->publish();
}

// Only stores; nothing reaches observers until publish runs. Without a monitor even a bridge
// player's copy is dropped.
void NowPlayingCommands::applyLocally(const NowPlayingSource &source)
{
    const auto monitor = m_monitor.lock();
    if (!monitor)
        return;
    switch (source.origin.kind) {
    case NowPlayingSource::Origin::Kind::player:
        if (m_stream)
            m_stream->applyLocally(source);
        return;
    case NowPlayingSource::Origin::Kind::system:
        monitor->setSystemSource(source);
        return;
    case NowPlayingSource::Origin::Kind::script:
        monitor->setScriptedSource(source);
        return;
    }
}

bool NowPlayingCommands::sendBridgeCommand(const std::string &line)
{
    // False also when there is no stream at all.
    return m_stream && m_stream->sendBridgeCommand(line);
}

// Runs in steps: send the command, wait readAfterCommand seconds, read the state, and pass the
// text to the stream as if it had reported it.
void NowPlayingCommands::runSystemCommand(int number)
{
    // The closures take these copies instead of this object, so the chain can outlive it and keeps
    // neither the monitor nor the stream alive.
    const std::weak_ptr<NowPlayingMonitor> monitor = m_monitor;
    const std::weak_ptr<NowPlayingStream> stream = m_stream;
    auto runScript = m_environment.runScript;
    runScript(NowPlayingScripts::sendCommand(number), true, [monitor, stream, runScript](std::optional<std::string>) {
        // The send program's own output is ignored; the state is read back whether or not it gave
        // any.
        Queue::main().asyncAfter(readAfterCommand, [monitor, stream, runScript] {
            runScript(NowPlayingScripts::nowPlayingReader(), true, [monitor, stream](std::optional<std::string> text) {
                const auto strong = stream.lock();
                if (text && monitor.lock() && strong)
                    strong->handleStreamLine({ *text });
            });
        });
    });
}

// The poll afterwards runs even if the script failed, so the player's real state can replace the
// predicted one. It does nothing while another poll is under way.
void NowPlayingCommands::runScriptedPlayer(const std::string &bundleIdentifier, const std::string &body)
{
    const std::weak_ptr<NowPlayingMonitor> monitor = m_monitor;
    m_environment.runScript(Script::wrapForApplication(bundleIdentifier, scriptedPlayerTimeLimit, body), false,
                            [monitor](std::optional<std::string>) {
                                if (const auto strong = monitor.lock())
                                    strong->pollScriptedPlayers();
                            });
}

void NowPlayingCommands::pressPlayKey()
{
    if (m_environment.postPlayKey())
        return;
    m_environment.runScript(NowPlayingScripts::sendCommand(NowPlayingSource::play), true,
                            [](std::optional<std::string>) { });
}

void NowPlayingCommands::openPlayer(const NowPlayingSource &source)
{
    if (!source.appID)
        return;
    // Launching is tried only when no running copy was found.
    if (!m_environment.activateRunning(*source.appID))
        m_environment.openInstalled(*source.appID);
}

} // namespace tarnwick
