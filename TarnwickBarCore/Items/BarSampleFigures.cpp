/*
 * Builds made-up readings, one small builder per subject, and gathers them into the three states a
 * preview needs. snapshot takes no time and always gives the same figures, while devState and
 * familyState place their dates relative to the moment passed in. The history series come from two
 * index-driven curves, historyLoad and pingSample, with no random source, so repeated calls draw
 * the same graphs. Many values depend on one another, so a change to one figure often calls for a
 * change to its partners.
 */
#include <TarnwickBarCore/Items/BarSampleFigures.h>

#include <TarnwickBarCore/Settings/BarPingOptions.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick::BarSampleFigures {

namespace {

// Held in 64 bits because a product such as 2 * gibibyte is 2^31, one more than a 32-bit int can
// hold.
constexpr std::uint64_t gibibyte = 1024ull * 1024 * 1024;
constexpr std::uint64_t mebibyte = 1024ull * 1024;

BarCPUReading cpuReading()
{
    // The first figure is the sum of the next two, 0.23 + 0.11 = 0.34, and the eight in braces
    // average about 0.35, close to it.
    return { 0.34, 0.23, 0.11, { 0.62, 0.48, 0.55, 0.71, 0.12, 0.09, 0.18, 0.07 } };
}

BarMemoryReading memoryReading()
{
    BarMemoryReading memory;
    // The total is exactly 16 GiB. App, wired and compressed add up to the used figure within one
    // byte, about 6.6 + 2.1 + 1.4 = 10.1 GiB, and used plus cached stays below the total.
    memory.total = 17'179'869'184;
    memory.used = 10'844'792'422;
    memory.app = 7'086'696'038;
    memory.wired = 2'254'857'830;
    memory.compressed = 1'503'238'553;
    memory.cached = 4'080'218'931;
    memory.pressure = SystemStatsPressure::normal;
    memory.pressureFraction = 0.27;
    return memory;
}

BarBatteryReading batteryReading()
{
    // Starts from the no-battery value, so hasBattery has to be switched on by hand.
    MacBatteryStatus status = MacBatteryStatus::noBattery;
    status.hasBattery = true;
    status.percent = 78;
    status.minutesToEmpty = 312;

    BarBatteryHealth health;
    health.cycleCount = 212;
    health.designCycles = 1000;
    health.designCapacity = 4382;
    health.maxCapacity = 4120;
    health.temperature = 31.4;
    // Voltage, amperage and watts agree: 12.4 × -520 is -6,448, or about -6.4 once divided by a
    // thousand. Both signs are negative, in keeping with the time to empty set above.
    health.voltage = 12.4;
    health.amperage = -520;
    health.batteryWatts = -6.4;
    return { status, health };
}

MacSensorsReading sensorsReading()
{
    MacSensorsReading sensors;
    sensors.cpu = 58;
    sensors.gpu = 51;
    sensors.battery = 31;
    return sensors;
}

std::vector<TopAppsUsage> topApps()
{
    // The named apps run from the largest share, 0.12, down to 0.015. The system entry comes last
    // whatever its share, and has no path.
    return {
        { "app:/usr/lib/firefox-esr/firefox-esr", "Firefox", "/usr/lib/firefox-esr/firefox-esr", 0.12,
            2 * gibibyte, 9 },
        { "app:/usr/bin/rhythmbox", "Rhythmbox", "/usr/bin/rhythmbox", 0.06, 512 * mebibyte, 1 },
        { "app:/usr/bin/thunderbird", "Thunderbird", "/usr/bin/thunderbird", 0.03, 751'619'276, 1 },
        { "app:/usr/bin/nautilus", "Files", "/usr/bin/nautilus", 0.015, 256 * mebibyte, 1 },
        { "system:System", "System", std::nullopt, 0.04, 1'610'612'736, 212 },
    };
}

WiFiSignalReading wifiReading()
{
    return { WiFiSignalReading::State::connected, -54, -92, 866.0, WiFiBand::ghz5, 80,
        "Wi-Fi 6" };
}

std::vector<LocalServer> localServers()
{
    return {
        { 4012, "node", 3000, "localhost", std::nullopt, "storefront", "next dev", false },
        { 4188, "node", 5173, "localhost", std::nullopt, "design-system", "vite", false },
        { 611, "postgres", 5432, "localhost", std::nullopt, std::nullopt, std::nullopt, true },
    };
}

// Both containers belong to the project "storefront", a name that localServers and repositories
// use too, so renaming it here means renaming it there.
ContainerSocketScan containers()
{
    EngineContainer api;
    api.id = "a1b2c3d4e5f6";
    api.name = "api";
    api.image = "storefront/api:dev";
    api.state = EngineContainer::State::running;
    api.status = "Up 2 hours";
    api.ports = { { "localhost", 8080 } };
    api.project = "storefront";

    EngineContainer redis;
    redis.id = "0f9e8d7c6b5a";
    redis.name = "redis";
    redis.image = "redis:7";
    redis.state = EngineContainer::State::running;
    redis.status = "Up 2 hours (healthy)";
    redis.ports = { { "localhost", 6379 } };
    redis.project = "storefront";
    return ContainerSocketScan::running({ api, redis });
}

BarHistory history()
{
    BarHistory history;
    // Fills every series to capacity in one pass, lowest index first, so the rise in historyLoad
    // lands at the end of the series.
    for (int i = 0; i < BarHistory::capacity; ++i) {
        const double v = historyLoad(i);
        history.cpu.append(v);
        // A fixed share of the same load, so the system part can never exceed the whole.
        history.cpuSystem.append(0.35 * v);
        history.memory.append(0.62 + 0.02 * std::sin(9 * v));
        history.pressure.append(0.24 + 0.05 * std::sin(7 * v));
        history.down.append((v + 0.4) * 1'400'000);
        history.up.append((v + 0.5) * 180'000);
        history.diskRead.append(3'000'000 * v);
        // Runs against the load: writes fall from 864,000 at a load of 0.04 to 360,000 at 0.6,
        // while reads climb.
        history.diskWrite.append((1 - v) * 900'000);
        history.gpu.append(0.6 * v);
        history.temperature.append(46 + 20 * v);
        history.fan.append(1'200 + 1'500 * v);
        // The one series not derived from v; it has its own curve and spikes.
        history.ping.append(pingSample(i));
    }
    return history;
}

AIUsageLimit limit(double used, std::int64_t windowMinutes, Date resetsAt)
{
    AIUsageLimit limit;
    limit.used = used;
    limit.windowMinutes = windowMinutes;
    limit.resetsAt = resetsAt;
    return limit;
}

AIUsageSnapshot aiUsage(Date now)
{
    using Tool = AIUsageTool;
    using Source = AIUsageReport::Source;
    constexpr std::array<std::int64_t, AIUsageTokenUse::dayCount> noDays {};

    AIUsageSnapshot snapshot;
    snapshot.looked = true;
    snapshot.installed = { Tool::claude, Tool::codex, Tool::gemini };
    // Resets are offsets from now, so they lie ahead whatever moment is passed: 7,800 s is 2 h 10
    // min and 345,600 s is four days.
    snapshot.reports.emplace(Tool::claude,
        AIUsageReport(Tool::claude, "Max",
            { limit(42, AIUsageLimit::sessionMinutes, now.adding(7'800)),
                limit(18, AIUsageLimit::weekMinutes, now.adding(345'600)) },
            now.adding(-60), Source::statusLine));
    snapshot.reports.emplace(Tool::codex,
        AIUsageReport(Tool::codex, "Plus",
            { limit(12, AIUsageLimit::sessionMinutes, now.adding(10'800)),
                limit(31, AIUsageLimit::weekMinutes, now.adding(432'000)) },
            now.adding(-600), Source::log));
    // This report has an empty limit list and carries a token use instead, so it takes the path
    // for tools without limit figures.
    snapshot.reports.emplace(Tool::gemini,
        AIUsageReport(Tool::gemini, std::nullopt, {}, std::nullopt, Source::none, std::nullopt,
            AIUsageTokenUse(now.adding(-3'600), 320'000, AIUsageTokenUse::weekStartFor(now),
                2'400'000, noDays, now.adding(-600))));
    snapshot.counted = { Tool::claude, Tool::gemini };
    snapshot.codexChecked = true;
    return snapshot;
}

BarGitRepository repository(std::string path, RepositoryStatus status)
{
    RepositoryState state;
    state.status = std::move(status);
    state.read = true;
    return BarGitRepository(std::move(path), state);
}

std::vector<BarGitRepository> repositories()
{
    // The two repositories show opposite cases: this one is two ahead with three changes, the next
    // is one behind. Fields not set here keep their defaults.
    RepositoryStatus storefront;
    storefront.branch = "main";
    storefront.head = "4f2a9c1";
    storefront.upstream = "origin/main";
    storefront.ahead = 2;
    storefront.compared = true;
    storefront.changeCount = 3;

    RepositoryStatus designSystem;
    designSystem.branch = "new-buttons";
    designSystem.head = "9b8e7d6";
    designSystem.upstream = "origin/new-buttons";
    designSystem.behind = 1;
    designSystem.compared = true;

    return { repository("/home/demo/Projects/storefront", storefront),
        repository("/home/demo/Projects/design-system", designSystem) };
}

AgendaEvent event(const std::string &title, Date start, double length, AgendaColor colour)
{
    AgendaEvent event;
    // The title doubles as the identifier, so two sample events with the same title would share an
    // id.
    event.id = title;
    event.title = title;
    event.start = start;
    event.end = start.adding(length);
    event.calendarTitle = "Work";
    event.calendarColor = colour;
    return event;
}

} // namespace

// The two sine waves keep the load between 0.02 and 0.42, and indexes above 70 are lifted to
// between 0.20 and 0.60. The clamp therefore only ever acts at its lower end; index 0 gives 0.22.
double historyLoad(int index)
{
    const double i = index;
    double v = 0.22 + 0.12 * std::sin(i / 6) + 0.08 * std::sin(i / 2.3);
    if (index > 70)
        v += 0.18;
    return std::clamp(v, 0.04, 0.95);
}

double pingSample(int index)
{
    // Spikes fall on indexes 0, 17, 34 and so on. Ordinary samples lie between 10 and 22, spikes
    // between 32 and 44; index 0 gives 16 + 0 + 22 = 38.
    const double spike = index % 17 == 0 ? 22 : 0;
    return 16 + 6 * std::sin(index / 3.1) + spike;
}

BarSnapshot snapshot()
{
    // Begins with the empty snapshot, so a member not assigned below keeps its empty value. The
    // current figures and the history are set separately, and changing one does not move the
    // other.
    BarSnapshot snapshot = BarSnapshot::empty();
    snapshot.cpu = cpuReading();
    snapshot.load = BarLoadAverage { 2.41, 2.08, 1.86 };
    snapshot.memory = memoryReading();
    snapshot.network = BarNetworkRates { 2'480'000, 312'000, 1'840'000'000, 214'000'000 };
    snapshot.networkInfo = BarNetworkInfo { "wlan0", BarInterfaceKind::wifi, "192.168.1.24",
        std::nullopt };
    snapshot.disk = BarDiskRates { 2'100'000, 640'000 };
    snapshot.volumes = {
        BarVolume("Debian", "/", 994'660'000'000, 412'300'000'000, true, false),
        BarVolume("Photos", "/media/demo/Photos", 2'000'000'000'000, 640'000'000'000, false, true),
    };
    snapshot.gpu = 0.21;
    snapshot.battery = batteryReading();
    snapshot.sensors = sensorsReading();
    snapshot.apps = topApps();
    snapshot.appsHaveCPU = true;
    snapshot.wifi = wifiReading();
    snapshot.vpn = BarVPNReading { { "utun4" } };
    snapshot.ping = BarPingReading(
        std::string(BarPingOptions::defaultHost), BarPingOutcome::answered, 18.4);
    snapshot.servers = localServers();
    snapshot.docker = containers();
    // As seconds this is 3 days, 4 hours and 12 minutes.
    snapshot.uptime = 274'320;
    snapshot.history = history();
    return snapshot;
}

BarDevState devState(Date now)
{
    return BarDevState(aiUsage(now), repositories());
}

BarFamilyState familyState(Date now, const IcuCalendar &calendar)
{
    // The end of today's interval is the start of tomorrow in the calendar's own zone, which stays
    // right on days that are not 24 hours long.
    const Date tomorrow = calendar.dayInterval(now).end;
    const AgendaColor blue { 0.18, 0.49, 0.88 };

    BarFamilyState state;
    state.calendarAccess = AgendaAccess::granted;
    // The first event began 15 minutes ago and lasts 45, so it is in progress; the second starts
    // in 12 minutes. The last two hang on tomorrow's start, 27,000 s being 07:30 on an ordinary
    // day. Those offset from now can cross midnight when now is late in the evening.
    state.events = {
        event("Design review", now.adding(-900), 2'700, blue),
        event("Standup", now.adding(720), 900, { 0.90, 0.28, 0.30 }),
        event("Lunch with Noor", now.adding(5'400), 3'600, { 0.96, 0.62, 0.04 }),
        event("Gym", tomorrow.adding(27'000), 3'600, { 0.20, 0.70, 0.40 }),
        event("Planning", tomorrow.adding(36'000), 1'800, blue),
    };
    // Each timer is dated less than its own length ago, 372 of 1,500 s and 40 of 300 s, so neither
    // has run out.
    state.timers = {
        SharedTimer::make(1'500, "Focus", now.adding(-372)),
        SharedTimer::make(300, "Tea", now.adding(-40)),
    };
    state.keepAwakeOn = true;
    state.nowPlaying = BarNowPlaying { "Midnight City", "Velvet Tide", "Rhythmbox", true };
    return state;
}

} // namespace tarnwick::BarSampleFigures
