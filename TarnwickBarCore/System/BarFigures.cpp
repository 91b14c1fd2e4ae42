/*
 * Defines, in one table, how each sampled part is read, stored, forgotten and fed into the
 * histories. A reading goes from a probe method into a result, and a store function then moves it
 * into the snapshot. Counts and totals that must outlast a single reading live in the carry. The
 * store functions differ mainly in what a missing reading does: keep the old value, clear it, or
 * clear it only after repeated misses. Lookups by part and the set of rate parts are both derived
 * from the table, so a new figure is added there.
 */
#include <TarnwickBarCore/System/BarFigures.h>

#include <TarnwickBarCore/System/BarLiveProbe.h>
#include <TarnwickBarCore/System/BarParsers.h>
#include <TarnwickBarCore/System/BarSnapshot.h>

#include <algorithm>
#include <bit>

namespace tarnwick {

namespace {

using Probe = BarLiveProbe;
using Result = BarProbeResult;

// No fans gives no value rather than a speed of 0, which would look like a fan standing still.
std::optional<double> figureFastestFan(const MacSensorsReading &sensors)
{
    if (sensors.fans.empty())
        return std::nullopt;
    double fastest = sensors.fans.front().rpm;
    for (const auto &fan : sensors.fans)
        fastest = std::max(fastest, fan.rpm);
    return fastest;
}

// Stores a reading that is present, keeping the last one otherwise.
template<auto resultSlot, auto snapshotSlot>
bool figureStorePresent(const Result &result, BarSnapshot &snapshot, BarFigureCarry &)
{
    // True is returned only when the slot holds a value. The table's history readers dereference
    // such slots unchecked, so they depend on that answer.
    if (!(result.*resultSlot))
        return false;
    snapshot.*snapshotSlot = result.*resultSlot;
    return true;
}

// Stores what was read, absence included: absence is news for these figures.
template<auto resultSlot, auto snapshotSlot>
bool figureStoreAlways(const Result &result, BarSnapshot &snapshot, BarFigureCarry &)
{
    snapshot.*snapshotSlot = result.*resultSlot;
    // The slot is written either way; the result tells whether there was a value in it.
    return (result.*resultSlot).has_value();
}

bool figureStoreNetwork(const Result &result, BarSnapshot &snapshot, BarFigureCarry &carry)
{
    if (!result.network)
        return false;
    // The byte counts are added up in the carry, so the totals survive figureClear emptying the
    // snapshot's network slot. Storing the same result twice would count it twice: 100 and then 50
    // bytes down must end at 150.
    carry.downTotal += result.network->downBytes;
    carry.upTotal += result.network->upBytes;
    snapshot.network = BarNetworkRates { result.network->down, result.network->up, carry.downTotal, carry.upTotal };
    return true;
}

bool figureStoreNetworkInfo(const Result &result, BarSnapshot &snapshot, BarFigureCarry &)
{
    // A missing reading is replaced by the offline value instead of leaving the last network's
    // details on show. The return is false even after storing, and this figure has no history.
    snapshot.networkInfo = result.networkInfo.value_or(BarNetworkInfo::offline());
    return false;
}

bool figureStoreVolumes(const Result &result, BarSnapshot &snapshot, BarFigureCarry &)
{
    // The volumes pass through the shown rule before they are stored; without a reading the
    // previous ones stay.
    if (result.volumes)
        snapshot.volumes = BarVolumeRules::shown(*result.volumes);
    return false;
}

bool figureStoreApps(const Result &result, BarSnapshot &snapshot, BarFigureCarry &)
{
    if (!result.apps)
        return false;
    snapshot.apps = *result.apps;
    snapshot.appsHaveCPU = result.appsHaveCPU;
    return false;
}

// One missing echo keeps the last one on show; a second in a row means the old latency is no
// longer current, so it goes rather than standing through an outage.
bool figureStorePing(const Result &result, BarSnapshot &snapshot, BarFigureCarry &carry)
{
    // The count is updated before it is tested, so the second miss in a row already clears the
    // value. Any echo sets it back to 0.
    carry.pingMisses = result.ping ? 0 : carry.pingMisses + 1;
    if (carry.pingMisses >= 2)
        snapshot.ping.reset();
    if (!result.ping)
        return false;
    snapshot.ping = result.ping;
    return true;
}

// A single unanswered scan keeps the last answer; an engine that stays silent shows as not
// answering instead of keeping its old count for ever.
bool figureStoreDocker(const Result &result, BarSnapshot &snapshot, BarFigureCarry &carry)
{
    // No result at all is not a miss: it leaves both the count and the snapshot untouched.
    if (!result.docker)
        return false;
    const bool unanswered = result.docker->kind == ContainerSocketScan::Kind::noAnswer;
    carry.dockerMisses = unanswered ? carry.dockerMisses + 1 : 0;
    // With nothing stored yet, even a first unanswered scan is kept. After an answer, one
    // unanswered scan brings the count to 1 and changes nothing, and the next brings it to 2 and
    // replaces the answer.
    if (!unanswered || !snapshot.docker || carry.dockerMisses >= 2)
        snapshot.docker = result.docker;
    return false;
}

template<auto snapshotSlot>
void figureClear(BarSnapshot &snapshot)
{
    (snapshot.*snapshotSlot).reset();
}

// The list and its CPU flag go together, so the flag never describes apps that are gone.
void figureClearApps(BarSnapshot &snapshot)
{
    snapshot.apps.clear();
    snapshot.appsHaveCPU = false;
}

// One slot for each bit of a part's raw value, which is looked up as a 64-bit number.
constexpr std::size_t figureBits = 64;

} // namespace

std::span<const BarFigure> BarFigures::all()
{
    using P = BarParts;
    using H = BarHistory;
    using S = BarSnapshot;
    // Each row needs a part with exactly one bit set, as the lookup is by bit. The two numbers are
    // the cadences in seconds, normally and with a system panel open, and 0 means at every tick.
    // The flag marks the rates, and those are the rows with a clear function. Temperature prefers
    // the cpu sensor and takes soc only when that is absent.
    static const BarFigure table[] {
        { P::cpu, "cpu", 0, 0, true, &Probe::readCPU, &Probe::forgetCPU, figureStorePresent<&Result::cpu, &S::cpu>,
            figureClear<&S::cpu>,
            { { { &H::cpu, [](const Result &r) -> std::optional<double> { return r.cpu->total; } },
                { &H::cpuSystem, [](const Result &r) -> std::optional<double> { return r.cpu->system; } } } } },
        { P::load, "load", 5, 2, false, &Probe::readLoad, nullptr, figureStorePresent<&Result::load, &S::load> },
        { P::memory, "memory", 0, 0, false, &Probe::readMemory, nullptr, figureStorePresent<&Result::memory, &S::memory>,
            nullptr,
            { { { &H::memory, [](const Result &r) -> std::optional<double> { return r.memory->usedFraction(); } },
                { &H::pressure, [](const Result &r) { return r.memory->pressureFraction; } } } } },
        { P::network, "network", 0, 0, true, &Probe::readNetwork, &Probe::forgetNetwork, figureStoreNetwork,
            figureClear<&S::network>,
            { { { &H::down, [](const Result &r) -> std::optional<double> { return r.network->down; } },
                { &H::up, [](const Result &r) -> std::optional<double> { return r.network->up; } } } } },
        { P::networkInfo, "networkInfo", 30, 5, false, &Probe::readNetworkInfo, nullptr, figureStoreNetworkInfo },
        { P::diskActivity, "diskActivity", 0, 0, true, &Probe::readDiskActivity, &Probe::forgetDiskActivity,
            figureStorePresent<&Result::disk, &S::disk>, figureClear<&S::disk>,
            { { { &H::diskRead, [](const Result &r) -> std::optional<double> { return r.disk->read; } },
                { &H::diskWrite, [](const Result &r) -> std::optional<double> { return r.disk->write; } } } } },
        { P::volumes, "volumes", 30, 10, false, &Probe::readVolumes, nullptr, figureStoreVolumes },
        { P::gpu, "gpu", 0, 0, false, &Probe::readGPU, &Probe::forgetGPU, figureStoreAlways<&Result::gpu, &S::gpu>,
            nullptr, { { { &H::gpu, [](const Result &r) { return r.gpu; } } } } },
        { P::battery, "battery", 10, 2, false, &Probe::readBattery, nullptr,
            figureStoreAlways<&Result::battery, &S::battery> },
        { P::sensors, "sensors", 4, 2, false, &Probe::readSensors, &Probe::forgetSensors,
            figureStorePresent<&Result::sensors, &S::sensors>, nullptr,
            { { { &H::temperature, [](const Result &r) { return r.sensors->cpu ? r.sensors->cpu : r.sensors->soc; } },
                { &H::fan, [](const Result &r) { return figureFastestFan(*r.sensors); } } } } },
        { P::topApps, "topApps", 2, 2, true, &Probe::readTopApps, &Probe::forgetTopApps, figureStoreApps,
            figureClearApps },
        { P::wifi, "wifi", 10, 10, false, &Probe::readWiFi, nullptr, figureStoreAlways<&Result::wifi, &S::wifi> },
        { P::vpn, "vpn", 10, 10, false, &Probe::readVPN, nullptr, figureStoreAlways<&Result::vpn, &S::vpn> },
        { P::servers, "servers", 10, 10, false, &Probe::readServers, nullptr,
            figureStorePresent<&Result::servers, &S::servers> },
        { P::docker, "docker", 30, 30, false, &Probe::readContainers, nullptr, figureStoreDocker },
        { P::uptime, "uptime", 60, 60, false, &Probe::readUptime, nullptr,
            figureStorePresent<&Result::uptime, &S::uptime> },
        { P::ping, "ping", 30, 30, false, &Probe::readPing, nullptr, figureStorePing, nullptr,
            { { { &H::ping, [](const Result &r) { return r.ping->milliseconds; } } } } },
    };
    return table;
}

const BarFigure *BarFigures::of(BarParts part)
{
    // Built once, on the first call. The pointers stay valid because they lead into the static
    // table behind all.
    static const auto byBit = [] {
        std::array<const BarFigure *, figureBits> index {};
        // The number of trailing zero bits is the slot, so a raw value of 8 lands in slot 3. A
        // part of 0 would give 64, one past the end.
        for (const auto &figure : all())
            index[static_cast<std::size_t>(std::countr_zero(static_cast<std::uint64_t>(figure.part.rawValue)))] = &figure;
        return index;
    }();
    const auto raw = static_cast<std::uint64_t>(part.rawValue);
    // An empty or combined part has no single figure. The test also keeps 0 from indexing past the
    // array.
    if (!std::has_single_bit(raw))
        return nullptr;
    return byBit[static_cast<std::size_t>(std::countr_zero(raw))];
}

BarParts BarFigures::rateParts()
{
    // Collected from the table's flags on first use, so a new rate figure joins without a second
    // list to maintain.
    static const BarParts rates = [] {
        BarParts parts;
        for (const auto &figure : all()) {
            if (figure.isRate)
                parts |= figure.part;
        }
        return parts;
    }();
    return rates;
}

} // namespace tarnwick
