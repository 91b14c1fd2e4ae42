/*
 * Turns what the power sources report into one MacBatteryStatus, words that status for display,
 * and republishes it as the sources change. The reading fills the status in a fixed order, because
 * the step for external power looks at the percent and the charging flag already stored. The text
 * and symbol methods work from the stored fields and never touch the power sources, so demo and
 * live values are treated alike. The monitor reads once when it is made, subscribes to changes
 * only while a demand key is held, and sends each later reading through refresh().
 */
#include <TarnwickKit/System/MacBattery.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/IcuMeasures.h>
#include <TarnwickPlatform/Power/PowerSources.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

namespace tarnwick {

namespace {

constexpr int minutesPerHour = 60;
// What the system reports while it is still working out a time.
constexpr std::int64_t calculatingTime = -1;

int clampedPercent(int percent)
{
    return std::clamp(percent, 0, 100);
}


// The returned measure adopts `unit` and deletes it, so callers pass a freshly created unit and do
// not keep it.
icu::Measure measure(int amount, icu::MeasureUnit *unit)
{
    UErrorCode status = U_ZERO_ERROR;
    return icu::Measure(icu::Formattable(static_cast<int32_t>(amount)), unit, status);
}

// Hours and minutes positionally, as "1:05".
std::string hourMinuteText(int minutes, std::string_view locale)
{
    // 65 minutes split into 65 / 60 = 1 hour and 65 % 60 = 5 minutes. Both measures are passed
    // even when one is zero, so 60 minutes still has a minutes field.
    UErrorCode status = U_ZERO_ERROR;
    return IcuMeasures::formatted(
        { measure(minutes / minutesPerHour, icu::MeasureUnit::createHour(status)),
            measure(minutes % minutesPerHour, icu::MeasureUnit::createMinute(status)) },
        UMEASFMT_WIDTH_NUMERIC, locale);
}

// Hours and minutes with abbreviated unit names, zero units left out, as "1h 5m".
std::string unitsText(int minutes, std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const int hours = minutes / minutesPerHour;
    const int rest = minutes % minutesPerHour;
    std::vector<icu::Measure> measures;
    if (hours > 0)
        measures.push_back(measure(hours, icu::MeasureUnit::createHour(status)));
    // The second condition keeps the list from being empty: 120 minutes gives hours alone, 45
    // gives minutes alone, and 0 gives a single measure of zero minutes.
    if (rest > 0 || hours == 0)
        measures.push_back(measure(rest, icu::MeasureUnit::createMinute(status)));
    return IcuMeasures::formatted(measures, UMEASFMT_WIDTH_NARROW, locale);
}

// A missing time is treated like the calculating value, and zero is dropped too, so a result is at
// least 1.
std::optional<int> positiveMinutes(std::optional<std::int64_t> time)
{
    const std::int64_t minutes = time.value_or(calculatingTime);
    return minutes >= 1 ? std::optional<int>(static_cast<int>(minutes)) : std::nullopt;
}

// The result points into `info.sources`, so `info` must outlive it; null means no internal
// battery.
const PowerSourceDescription *internalBattery(const PowerSourcesInfo &info)
{
    const auto found = std::find_if(
        info.sources.begin(), info.sources.end(), [](const PowerSourceDescription &source) {
            // A source that does not say whether it is present counts as present; only an explicit
            // false rules it out.
            return source.type == PowerSourceValues::internalBattery && source.isPresent != false;
        });
    return found == info.sources.end() ? nullptr : &*found;
}

// Without a maximum the current capacity is itself taken as a percentage. 45 of 60 gives 75, and
// 4100 of 4000 rounds to 103 and is clamped to 100. A maximum below 1 returns early, which avoids
// dividing by zero. The clamp comes before the cast so that the value fits an int.
int percentOf(const PowerSourceDescription &battery)
{
    const std::int64_t current = battery.currentCapacity.value_or(0);
    const std::int64_t maximum = battery.maxCapacity.value_or(100);
    if (maximum < 1)
        return 0;
    const double percent
        = std::round(static_cast<double>(current) * 100.0 / static_cast<double>(maximum));
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

// Expects `status.percent` and `status.isCharging` to be set already. Only a battery that is
// charging below 100 percent gets a time: 45 is stored as minutes, -1 or a missing time marks the
// status as estimating, and 0 does neither.
void readExternalPower(
    const PowerSourceDescription &battery, PowerSources &sources, MacBatteryStatus &status)
{
    // The battery's own word that it is charged wins at whatever percent; without it, full means
    // 100.
    if (battery.isCharged == true) {
        status.isFullyCharged = true;
    } else if (!status.isCharging || status.percent >= 100) {
        status.isFullyCharged = status.percent >= 100;
    } else {
        const std::int64_t time = battery.timeToFullCharge.value_or(calculatingTime);
        status.minutesToFull = positiveMinutes(time);
        status.isEstimating = time < 0;
    }
    const auto watts = sources.externalAdapterWatts();
    if (watts && *watts >= 1)
        status.adapterWatts = static_cast<int>(*watts);
}

void readBatteryPower(const PowerSourceDescription &battery, MacBatteryStatus &status)
{
    const std::int64_t time = battery.timeToEmpty.value_or(calculatingTime);
    status.minutesToEmpty = positiveMinutes(time);
    status.isEstimating = time < 0;
}

} // namespace

const MacBatteryStatus MacBatteryStatus::noBattery {};

MacBatteryStatus::MacBatteryStatus(bool hasBattery, int percent, bool isCharging, bool isPluggedIn,
    bool isFullyCharged, std::optional<int> minutesToFull, std::optional<int> minutesToEmpty,
    bool isEstimating, bool isLowPowerMode, std::optional<int> adapterWatts)
    : hasBattery(hasBattery)
    , percent(clampedPercent(percent))
    , isCharging(isCharging)
    , isPluggedIn(isPluggedIn)
    , isFullyCharged(isFullyCharged)
    , minutesToFull(minutesToFull)
    , minutesToEmpty(minutesToEmpty)
    , isEstimating(isEstimating)
    , isLowPowerMode(isLowPowerMode)
    , adapterWatts(adapterWatts)
{
}

MacBatteryStatus MacBatteryStatus::current()
{
    return read(*PowerSources::system());
}

MacBatteryStatus MacBatteryStatus::read(PowerSources &sources)
{
    MacBatteryStatus status = noBattery;
    // Read before the early returns, so a machine without a battery reports the mode as well.
    status.isLowPowerMode = sources.isLowPowerModeEnabled();
    const auto info = sources.info();
    // With no information at all the machine is taken to run on external power without a battery.
    if (!info) {
        status.isPluggedIn = true;
        return status;
    }
    const auto &providing = info->providingType;
    const PowerSourceDescription *battery = internalBattery(*info);
    if (!battery) {
        // Without a battery an unnamed provider counts as external power. Below, with a battery,
        // the same gap counts as not plugged in, since an empty optional equals no value.
        status.isPluggedIn = !providing || *providing == PowerSourceValues::acPower;
        return status;
    }
    status.percent = percentOf(*battery);
    status.isPluggedIn = battery->powerSourceState
        ? *battery->powerSourceState == PowerSourceValues::acPower
        : providing == PowerSourceValues::acPower;
    status.isCharging = battery->isCharging.value_or(false);
    if (status.isPluggedIn)
        readExternalPower(*battery, sources, status);
    else
        readBatteryPower(*battery, status);
    status.hasBattery = true;
    return status;
}

// The limits lie halfway between the quarters, rounded up (12.5 to 13, 37.5 to 38), so 37 shows 25
// percent and 38 shows 50.
std::string batteryLevelSymbol(std::int64_t percent)
{
    if (percent < 13)
        return "battery.0percent";
    if (percent < 38)
        return "battery.25percent";
    if (percent < 63)
        return "battery.50percent";
    if (percent < 88)
        return "battery.75percent";
    return "battery.100percent";
}

// Low power mode outranks a low charge, and external power rules out the low tone: 20 percent is
// low on battery but shows as power when plugged in.
MacBatteryStatus::Tone MacBatteryStatus::tone() const
{
    if (isLowPowerMode)
        return Tone::lowPower;
    if (hasBattery && percent <= lowPercent && !isPluggedIn)
        return Tone::low;
    return isPluggedIn ? Tone::power : Tone::battery;
}

std::string MacBatteryStatus::symbolName() const
{
    if (!hasBattery)
        return "powerplug.fill";
    if (isCharging)
        return "battery.100percent.bolt";
    if (isPluggedIn)
        return "powerplug.fill";
    return batteryLevelSymbol(percent);
}

std::string MacBatteryStatus::stateText() const
{
    if (!hasBattery)
        return "Power adapter";
    // A reading can be charging and fully charged at once, because a battery reported as charged
    // keeps its charging flag; that case must pass on to "Charged".
    if (isCharging && !isFullyCharged)
        return "Charging";
    if (isPluggedIn)
        return isFullyCharged ? "Charged" : "Not charging";
    if (isLowPowerMode)
        return std::string(PlatformWords::powerSaver.view());
    // Below 21 is the same limit as `lowPercent` (20 or less), so the two must change together.
    return percent < 21 ? "Low battery" : "On battery";
}

bool MacBatteryStatus::isHolding() const
{
    return hasBattery && isPluggedIn && !isCharging && !isFullyCharged;
}

// Gives a time to full only while charging and not yet full, otherwise nothing on external power;
// on battery it gives the time to empty.
std::optional<int> MacBatteryStatus::minutesLeft() const
{
    if (!hasBattery)
        return std::nullopt;
    if (isPluggedIn)
        return !isCharging || isFullyCharged ? std::nullopt : minutesToFull;
    return minutesToEmpty;
}

std::string MacBatteryStatus::timeText(std::string_view locale) const
{
    if (!hasBattery)
        return "";
    if (isPluggedIn && isFullyCharged)
        return "Charged";
    if (isPluggedIn && !isCharging)
        return "Not charging";
    const auto minutes = isPluggedIn ? minutesToFull : minutesToEmpty;
    // A missing time reads as calculating whether or not `isEstimating` is set.
    if (!minutes)
        return "Calculating…";
    // read() stores no time below 1; the floor is for statuses built by hand with a negative one.
    const std::string duration = hourMinuteText(std::max(*minutes, 0), locale);
    return isCharging ? "Full in " + duration : duration + " left";
}

// Differs from timeText() in returning nothing for a full battery and in naming the percent held.
std::optional<std::string> MacBatteryStatus::detailText(std::string_view locale) const
{
    if (!hasBattery || (isPluggedIn && isFullyCharged))
        return std::nullopt;
    if (isPluggedIn && !isCharging)
        return "Holding at " + std::to_string(percent) + "%";
    const auto minutes = isPluggedIn ? minutesToFull : minutesToEmpty;
    if (!minutes)
        return isCharging ? "Working out time to full…" : "Working out time left…";
    const std::string duration = unitsText(std::max(*minutes, 0), locale);
    return isCharging ? "Full in " + duration : duration + " left";
}

std::string MacBatteryStatus::summary() const
{
    if (!hasBattery)
        return "On power adapter";
    return "Battery " + std::to_string(percent) + "%, " + stateText();
}

MacBatteryMonitor &MacBatteryMonitor::shared()
{
    // Never released: change events may still refer to it while the process ends.
    static const auto *const monitor
        = new std::shared_ptr<MacBatteryMonitor>(make(PowerSources::system()));
    return **monitor;
}

// The constructor is private, hence the plain `new`. The monitor must be owned by a shared_ptr, or
// weak_from_this() in start() would be empty and change events would do nothing.
std::shared_ptr<MacBatteryMonitor> MacBatteryMonitor::make(std::shared_ptr<PowerSources> sources)
{
    return std::shared_ptr<MacBatteryMonitor>(new MacBatteryMonitor(std::move(sources)));
}

// `m_sources` is declared before `m_status` and so is initialised first; the first reading depends
// on that order and on non-null sources.
MacBatteryMonitor::MacBatteryMonitor(std::shared_ptr<PowerSources> sources)
    : m_sources(std::move(sources))
    , m_status(MacBatteryStatus::read(*m_sources))
{
}

Subscription MacBatteryMonitor::subscribeToStatus(Published<MacBatteryStatus>::Handler handler)
{
    return m_status.subscribe(std::move(handler));
}

Subscription MacBatteryMonitor::subscribeToIsRunning(Published<bool>::Handler handler)
{
    return m_isRunning.subscribe(std::move(handler));
}

// Refreshes even while idle, so setting or clearing a demo shows at once.
void MacBatteryMonitor::setDemo(std::optional<MacBatteryStatus> demo)
{
    m_demo = std::move(demo);
    refresh();
}

// start() and stop() return at once when already in the state asked for, so repeated demands do
// not subscribe twice.
void MacBatteryMonitor::setDemand(const std::string &key, bool on)
{
    if (m_demands.set(key, on))
        start();
    else
        stop();
}

void MacBatteryMonitor::start()
{
    if (isRunning())
        return;
    m_isRunning.set(true);
    // The handlers hold a weak reference, so a subscription does not keep the monitor alive.
    const std::weak_ptr<MacBatteryMonitor> weak = weak_from_this();
    const auto refreshIfAlive = [weak] {
        if (const auto monitor = weak.lock())
            monitor->refresh();
    };
    m_powerSourceObservation = m_sources->observeSources(refreshIfAlive);
    m_powerStateObservation = m_sources->observeLowPowerMode(refreshIfAlive);
    // Catches up with changes made while idle; coming after the subscriptions, it leaves no gap in
    // which a change could be missed.
    refresh();
}

// The last status stays published and is not updated from the sources until the next start().
void MacBatteryMonitor::stop()
{
    if (!isRunning())
        return;
    m_isRunning.set(false);
    m_powerSourceObservation.reset();
    m_powerStateObservation.reset();
}

// A demo replaces the reading entirely, so the sources are not asked while one is set.
void MacBatteryMonitor::refresh()
{
    m_status.setIfChanged(m_demo ? *m_demo : MacBatteryStatus::read(*m_sources));
}

} // namespace tarnwick
