/*
 * Picks, for each part of the machine, one temperature source that answers, and turns those
 * sources and the fans into a reading. Candidates are tried in order through the backend; from
 * then on the chosen source's values are averaged within the part's plausible range and passed
 * through a hold that covers short gaps. The chosen sources, the fan count, the holds and the time
 * of the last look are shared state under one lock, which read, reset, chosenSources and
 * diagnostics take and the private helpers expect to be held already. The free functions for
 * levels and gauges keep no state.
 */
#include <TarnwickKit/System/MacSensorsReader.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Devices/SMCConnection.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace tarnwick {

namespace {

constexpr double largestFanMaximum = 12000;
constexpr double smallestFanMaximum = 500;
// A fan may report somewhat more than its stated maximum: with a maximum of 6000, speeds up to
// 7500 are still accepted.
constexpr double fanOverspeed = 1.25;
constexpr int mostFans = 10;
// Indexed by the numeric value of MacTemperatureLevel, so the order here must stay that of the
// enumerators.
constexpr std::array<std::string_view, 3> levelTexts = { "normal", "warm", "hot" };

std::string twoDecimals(double value)
{
    // snprintf stops at the buffer's end, so a number too long for 63 characters is cut short
    // instead of running over.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string twoDecimals(std::optional<double> value)
{
    return value ? twoDecimals(*value) : "none";
}

// Applies the same test as MacSensorMath::mean, so a source that choose accepts had at least one
// value that mean would also have used.
std::vector<double> plausible(const std::vector<double> &values, MacSensorPart part)
{
    const CelsiusRange range = MacSensorParts::plausibleRange(part);
    std::vector<double> kept;
    std::copy_if(values.begin(), values.end(), std::back_inserter(kept),
        [&](double value) { return std::isfinite(value) && range.contains(value); });
    return kept;
}

// The fan count from "FNum": 1 to 10 fans, else none.
int fanCountOf(std::optional<double> value)
{
    // The range is checked before the cast, because converting a double that does not fit an int
    // is undefined. The bound is below 11, not at most 10, so 10.9 still truncates to 10 while 11
    // gives 0.
    if (!value || !std::isfinite(*value) || *value < 1 || *value >= mostFans + 1)
        return 0;
    return static_cast<int>(std::trunc(*value));
}

std::vector<std::vector<std::string>> monitoredKeys(MacSensorPart part)
{
    using MonitoredParts::keys;
    switch (part) {
    case MacSensorPart::cpu:
        // Each group becomes a candidate of its own, so choose settles on the first group that
        // answers and never averages cores together with die or proximity sensors.
        return { keys(MonitoredPart::cpuCore), keys(MonitoredPart::cpuDie),
            keys(MonitoredPart::cpuProximity) };
    case MacSensorPart::gpu:
        return { keys(MonitoredPart::gpu) };
    case MacSensorPart::battery:
        return { keys(MonitoredPart::battery) };
    case MacSensorPart::soc:
        return {};
    }
    return {};
}

// The chip's own candidates, then the hardware monitors', which name their channels by driver
// for any maker of processor: an AMD or ARM machine the chip rules do not know still has them.
std::vector<MacSensorSource> candidatesOf(MacSensorPart part, const MacChip &chip)
{
    auto candidates = MacSensorCatalog::sources(part, chip);
    for (auto &keys : monitoredKeys(part)) {
        auto source = MacSensorSource::smc(std::move(keys));
        // A source the catalog already lists is not added again, so it keeps its earlier place and
        // is not probed twice.
        if (std::find(candidates.begin(), candidates.end(), source) == candidates.end())
            candidates.push_back(std::move(source));
    }
    return candidates;
}

template<typename Item, typename Format>
std::string joined(const std::vector<Item> &items, std::string_view separator, Format format)
{
    std::string text;
    for (const auto &item : items) {
        // The separator depends on the text so far, not on the position, so there is none before
        // the first item and an empty list gives an empty text.
        if (!text.empty())
            text += separator;
        text += format(item);
    }
    return text;
}

} // namespace

std::optional<MacFanReading> MacFanReading::make(int index, std::optional<double> rpm,
    std::optional<double> minimum, std::optional<double> maximum)
{
    // A missing minimum is tolerated further down, but without a speed or a maximum there is
    // nothing to judge or to show as a share.
    if (!rpm || !maximum || !std::isfinite(*rpm))
        return std::nullopt;
    if (!std::isfinite(*maximum) || *maximum > largestFanMaximum || *maximum < smallestFanMaximum)
        return std::nullopt;
    if (*rpm < 0 || *rpm > fanOverspeed * *maximum)
        return std::nullopt;
    const double lowest = minimum.value_or(0);
    // Written as a negated comparison with the maximum, so a minimum equal to it is refused too:
    // 2000 to 2000 is no usable range.
    if (!std::isfinite(lowest) || lowest < 0 || !(lowest < *maximum))
        return std::nullopt;
    return MacFanReading { index, *rpm, lowest, *maximum };
}

double MacFanReading::share() const
{
    // Needs a maximum above zero, which make ensures by refusing anything under 500. A fan running
    // at 6600 of 6000 is accepted there and shows here as 1, not 1.1.
    return std::clamp(rpm / maximum, 0.0, 1.0);
}

namespace {

// The field of a reading, or of a constant one, that holds the part.
template<typename Reading>
auto &fieldOf(Reading &reading, MacSensorPart part)
{
    switch (part) {
    case MacSensorPart::cpu:
        return reading.cpu;
    case MacSensorPart::soc:
        return reading.soc;
    case MacSensorPart::gpu:
        return reading.gpu;
    case MacSensorPart::battery:
        return reading.battery;
    }
    // A reference has to be returned, so a value outside the cases above falls back to the cpu
    // field.
    return reading.cpu;
}

} // namespace

std::optional<double> &MacSensorsReading::operator[](MacSensorPart part)
{
    return fieldOf(*this, part);
}

const std::optional<double> &MacSensorsReading::operator[](MacSensorPart part) const
{
    return fieldOf(*this, part);
}

namespace MacTemperatureLevels {

std::string_view toString(MacTemperatureLevel level)
{
    return levelTexts[static_cast<std::size_t>(level)];
}

std::optional<MacTemperatureLevel> fromString(std::string_view text)
{
    const auto found = std::find(levelTexts.begin(), levelTexts.end(), text);
    if (found == levelTexts.end())
        return std::nullopt;
    // The position in levelTexts is the level itself, the inverse of the lookup in toString: "hot"
    // is found at 2 and becomes the third enumerator.
    return static_cast<MacTemperatureLevel>(found - levelTexts.begin());
}

nlohmann::json toJSON(MacTemperatureLevel level)
{
    return std::string(toString(level));
}

std::optional<MacTemperatureLevel> fromJSON(const nlohmann::json &json)
{
    // Checked first because get_ref throws when the JSON value has another type; this way a number
    // or null simply gives none.
    if (!json.is_string())
        return std::nullopt;
    return fromString(json.get_ref<const std::string &>());
}

Thresholds thresholds(MacSensorPart part)
{
    // The battery is judged on a far lower scale than the chip: 42 degrees is warm for a battery
    // and normal for a processor.
    return part == MacSensorPart::battery ? Thresholds { 40, 45 } : Thresholds { 90, 100 };
}

MacTemperatureLevel level(MacSensorPart part, double celsius)
{
    const Thresholds limits = thresholds(part);
    // The hot limit has to be tested first, since a hot value also passes the warm test.
    if (celsius >= limits.hot)
        return MacTemperatureLevel::hot;
    if (celsius >= limits.warm)
        return MacTemperatureLevel::warm;
    return MacTemperatureLevel::normal;
}

} // namespace MacTemperatureLevels

namespace MacSensorMath {

std::optional<double> mean(const std::vector<double> &values, CelsiusRange within)
{
    std::vector<double> kept;
    std::copy_if(values.begin(), values.end(), std::back_inserter(kept),
        [&](double value) { return std::isfinite(value) && within.contains(value); });
    // Without this check an empty selection would divide zero by zero and return a value that is
    // not a number.
    if (kept.empty())
        return std::nullopt;
    return std::accumulate(kept.begin(), kept.end(), 0.0) / static_cast<double>(kept.size());
}

CelsiusRange gaugeRange(MacSensorPart part)
{
    return part == MacSensorPart::battery ? CelsiusRange { 10, 50 } : CelsiusRange { 20, 105 };
}

double gaugeFraction(MacSensorPart part, double celsius)
{
    const CelsiusRange range = gaugeRange(part);
    // For a processor 62.5 degrees gives (62.5 - 20) / 85 = 0.5, and a battery reaches the same
    // half at 30. Temperatures beyond either end stay pinned to 0 or 1.
    return std::clamp((celsius - range.lower) / (range.upper - range.lower), 0.0, 1.0);
}

} // namespace MacSensorMath

std::optional<double> MacSensorHold::accept(std::optional<double> value, Date now)
{
    if (value) {
        last = std::make_pair(*value, now);
        return value;
    }
    // Returning the held value does not renew its time, so a gap cannot extend itself. With a
    // duration of 10, a value from second 0 is still given at second 10 and is dropped at second
    // 11.
    if (last && now.secondsSince(last->second) <= duration)
        return last->first;
    last.reset();
    return std::nullopt;
}

std::optional<double> MacSensorsLiveBackend::smcValue(std::string_view key)
{
    // The flag is separate from the pointer because a null pointer alone cannot tell a failed open
    // from one not yet tried.
    if (!m_smcOpened) {
        m_smcOpened = true;
        m_smc = SMCReader::open(m_root);
    }
    return m_smc ? m_smc->value(key) : std::nullopt;
}

std::vector<HIDTemperatureSensors::Reading> MacSensorsLiveBackend::hidTemperatures(
    const std::vector<std::string> &prefixes)
{
    if (!m_hidOpened) {
        m_hidOpened = true;
        m_hid = HIDTemperatureSensors::open();
    }
    return m_hid ? m_hid->temperatures(prefixes) : std::vector<HIDTemperatureSensors::Reading> {};
}

void MacSensorsLiveBackend::close()
{
    if (m_smc)
        m_smc->close();
    m_smc.reset();
    // Clearing the flags along with the pointers is what lets the next read open the sensors
    // again, even after a failed open.
    m_smcOpened = false;
    m_hid.reset();
    m_hidOpened = false;
}

std::shared_ptr<MacSensorsReader> MacSensorsReader::make(
    MacChip chip, std::shared_ptr<MacSensorsBackend> backend)
{
    if (!backend)
        backend = std::make_shared<MacSensorsLiveBackend>();
    // Uses new directly because the constructor is private and std::make_shared could not reach
    // it.
    return std::shared_ptr<MacSensorsReader>(new MacSensorsReader(chip, std::move(backend)));
}

MacSensorsReader::MacSensorsReader(MacChip chip, std::shared_ptr<MacSensorsBackend> backend)
    : m_chip(chip)
    , m_backend(std::move(backend))
{
}

MacSensorsReading MacSensorsReader::read(Date now)
{
    std::lock_guard lock(m_lock);
    // Looks for sources on the first read, and later only while a part is uncovered and at least
    // 60 seconds have passed. Once all parts are covered, no further look happens until reset.
    if (!m_lastLook || (!isCovered() && now.secondsSince(*m_lastLook) >= relookInterval))
        pick(now);
    MacSensorsReading reading;
    for (const MacSensorPart part : MacSensorParts::all()) {
        std::optional<double> value;
        if (const auto chosen = m_chosen.find(part); chosen != m_chosen.end())
            value = MacSensorMath::mean(
                valuesOf(chosen->second), MacSensorParts::plausibleRange(part));
        // try_emplace leaves an existing hold untouched, so its last good value survives from read
        // to read. A part without a source passes through its hold as well, with no value.
        auto hold = m_holds.try_emplace(part, holdDuration).first;
        reading[part] = hold->second.accept(value, now);
    }
    // Fans have no hold: one that cannot be read this time is missing from this reading.
    reading.fans = readFans();
    // The cores stand for the processor; the chip as a whole is shown only without them.
    if (reading.cpu)
        reading.soc.reset();
    return reading;
}

void MacSensorsReader::reset()
{
    std::lock_guard lock(m_lock);
    m_backend->close();
    m_chosen.clear();
    m_fanCount.reset();
    m_lastLook.reset();
    // Dropping the holds keeps a temperature from before the reset from reappearing in a later
    // gap.
    m_holds.clear();
}

std::map<MacSensorPart, MacSensorSource> MacSensorsReader::chosenSources()
{
    std::lock_guard lock(m_lock);
    return m_chosen;
}

bool MacSensorsReader::isCovered() const
{
    return std::all_of(
        MacSensorParts::all().begin(), MacSensorParts::all().end(), [&](MacSensorPart part) {
            // Mirrors the skip in pick. Without the exception for soc, a machine with a cpu source
            // but no soc source would never count as covered and would be searched again every
            // interval.
            return m_chosen.contains(part)
                || (part == MacSensorPart::soc && m_chosen.contains(MacSensorPart::cpu));
        });
}

void MacSensorsReader::pick(Date now)
{
    // Set whatever the outcome, so a look that finds nothing also waits out the interval before
    // the next one.
    m_lastLook = now;
    for (const MacSensorPart part : MacSensorParts::all()) {
        // Sources already chosen are kept; a repeated look only fills gaps. Whether soc is skipped
        // within the same pass depends on cpu coming before it in the list.
        if (m_chosen.contains(part)
            || (part == MacSensorPart::soc && m_chosen.contains(MacSensorPart::cpu)))
            continue;
        if (auto source = choose(part))
            m_chosen.emplace(part, std::move(*source));
    }
    // Read at the first pick only. A count of 0, also the result of an unreadable key, is stored
    // as known and stays until reset.
    if (!m_fanCount)
        m_fanCount = fanCountOf(m_backend->smcValue(MacSensorCatalog::fanCountKey));
}

// The first candidate that answers with at least one believable value, reduced to what answered.
std::optional<MacSensorSource> MacSensorsReader::choose(MacSensorPart part)
{
    for (const auto &candidate : candidatesOf(part, m_chip)) {
        MacSensorSource answering = candidate;
        if (candidate.kind == MacSensorSource::Kind::hid) {
            if (m_backend->hidTemperatures(candidate.names).empty())
                continue;
        } else {
            // Removes the keys that give no value now, so later reads do not ask for them. A key
            // that answers with an implausible value stays if another one is plausible; mean
            // filters it on each read.
            std::erase_if(answering.names,
                [&](const std::string &key) { return !m_backend->smcValue(key).has_value(); });
            if (answering.names.empty())
                continue;
        }
        if (!plausible(valuesOf(answering), part).empty())
            return answering;
    }
    return std::nullopt;
}

std::vector<double> MacSensorsReader::valuesOf(const MacSensorSource &source)
{
    std::vector<double> values;
    if (source.kind == MacSensorSource::Kind::hid) {
        for (const auto &reading : m_backend->hidTemperatures(source.names))
            values.push_back(reading.celsius);
        return values;
    }
    // A key that fails this time is left out instead of counting as zero, so the mean is taken
    // over the remaining ones.
    for (const auto &key : source.names) {
        if (const auto value = m_backend->smcValue(key))
            values.push_back(*value);
    }
    return values;
}

std::vector<MacFanReading> MacSensorsReader::readFans()
{
    std::vector<MacFanReading> fans;
    for (int index = 0; index < m_fanCount.value_or(0); ++index) {
        const auto [actual, minimum, maximum] = MacSensorCatalog::fanKeys(index);
        // A fan that make refuses leaves a gap without renumbering the others: if fan 1 of three
        // is refused, the list holds indexes 0 and 2.
        if (auto fan = MacFanReading::make(index, m_backend->smcValue(actual),
                m_backend->smcValue(minimum), m_backend->smcValue(maximum)))
            fans.push_back(*fan);
    }
    return fans;
}

std::vector<std::string> MacSensorsReader::diagnostics(Date now)
{
    // This has to come before the lock below: read takes the same mutex, which one thread cannot
    // lock twice.
    const MacSensorsReading reading = read(now);
    std::lock_guard lock(m_lock);
    std::vector<std::string> lines = { "chip " + m_chip.description() };
    for (const MacSensorPart part : MacSensorParts::all())
        lines.push_back(describe(part, reading[part]));
    // Shows the accepted count beside the raw value read afresh, so a refused count stays visible,
    // as in "fans 0 (FNum 12.00)".
    lines.push_back("fans " + std::to_string(m_fanCount.value_or(0)) + " (FNum "
        + twoDecimals(m_backend->smcValue(MacSensorCatalog::fanCountKey)) + ")");
    for (const auto &fan : reading.fans)
        lines.push_back("fan " + std::to_string(fan.index) + " " + twoDecimals(fan.rpm)
            + " rpm, min " + twoDecimals(fan.minimum) + ", max " + twoDecimals(fan.maximum)
            + ", share " + twoDecimals(fan.share()));
    return lines;
}

std::string MacSensorsReader::describe(MacSensorPart part, std::optional<double> value)
{
    std::string line = std::string(MacSensorParts::toString(part)) + " " + twoDecimals(value);
    const auto chosen = m_chosen.find(part);
    if (chosen == m_chosen.end()) {
        // Goes by whether cpu has a source, not by whether it gave a value in this reading.
        const bool coresKnown = part == MacSensorPart::soc && m_chosen.contains(MacSensorPart::cpu);
        return line
            + (coresKnown ? " (not needed: the cores are known)" : std::string(platformText<" (no source on ", PlatformWords::thisComputer, ")">));
    }
    const MacSensorSource &source = chosen->second;
    // The sensors are read again here, so the listed values may differ slightly from the averaged,
    // possibly held, value at the start of the line.
    if (source.kind == MacSensorSource::Kind::hid)
        return line + " from HID "
            + joined(m_backend->hidTemperatures(source.names), ", ", [](const auto &reading) {
                  return reading.name + "=" + twoDecimals(reading.celsius);
              });
    return line + " from SMC " + joined(source.names, " ", [&](const std::string &key) {
        return key + "=" + twoDecimals(m_backend->smcValue(key));
    });
}

} // namespace tarnwick
