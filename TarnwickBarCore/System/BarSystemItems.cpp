/*
 * Turns a snapshot and the display options into the pieces and spoken label of one bar item. The
 * dispatcher at the end picks a builder by module; each builder works out its figure, pairs it
 * with a reserve text that holds the width steady, and then chooses pieces by style. Missing
 * readings travel as empty optionals down to the formatting, so an item is still built without
 * data. The functions keep no state and read everything from the context they are given.
 */
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickBarCore/System/BarSystemItems.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <iterator>

namespace tarnwick::BarItemComposer {

namespace {

using Symbol = BarItemContent::Symbol;
using Text = BarItemContent::Text;
using Stacked = BarItemContent::Stacked;
using Label = BarItemContent::Label;

constexpr double fractionMaximum = 1;
constexpr double temperatureMaximum = 105;
constexpr double fallbackFanMaximum = 6000;
constexpr double diskScaleFloor = 1'000'000;
constexpr double networkScaleFloor = 50'000;
// 8.8 GB: the widest used-memory text below 99 GB of memory.
constexpr std::uint64_t usedMemorySample = 9'448'928'051;
// Binary gigabytes, the same unit as the sample above: 8.8 times 1,073,741,824 is 9,448,928,051. A
// decimal limit here would not match the text that the sample produces.
constexpr std::uint64_t largeMemory = 99ULL << 30;
constexpr std::string_view largeSizeReserve = "888 GB";
constexpr std::string_view temperatureReserve = "88\u00B0";
constexpr std::string_view fanReserve = "8,888";
// Includes the letter prefix because the plain activity lines start with R or W. The labelled
// style drops those letters and so uses the shorter reserve below.
constexpr std::string_view activityReserve = "W 888 MB/s";
constexpr std::string_view labelledActivityReserve = "888 MB/s";
constexpr std::string_view upArrow = "\u2191 ";
constexpr std::string_view downArrow = "\u2193 ";
constexpr std::string_view batteryFallbackSymbol = "battery.100percent";

BarItemContent::Graph graphOf(const BarRing &ring, double maximum)
{
    return { recentSamples(ring), maximum };
}

// A total of zero gives 0 instead of a division by zero, and a used amount above the total is held
// at 1 so the graph and percentage stay within range.
std::optional<double> memoryFraction(const BarMemoryReading &memory)
{
    if (memory.total == 0)
        return 0.0;
    return std::min(static_cast<double>(memory.used) / static_cast<double>(memory.total), 1.0);
}

// Free space is subtracted first, then both sides become doubles: 500 total with 125 free gives
// 375 / 500, or 0.75. An integer division would give 0 for any partly used volume. A volume
// without a size counts as unused.
double volumeUsedFraction(const BarVolume &volume)
{
    if (volume.total < 1)
        return 0;
    return static_cast<double>(volume.total - volume.free) / static_cast<double>(volume.total);
}

// Serves both processor and graphics, which differ only in the source of the value and the ring.
// Both are fractions, so they share a graph maximum of 1.
BarItemContent processorItem(BarModuleID id, BarItemStyle style, const Context &context)
{
    const auto &module = info(id);
    const bool isCPU = id == BarModuleID::cpu;
    // The processor reading is a struct that may be missing, so its total is taken only when it is
    // there. The graphics value is already an optional number and passes straight through.
    const std::optional<double> value = isCPU
        ? (context.snapshot.cpu ? std::optional(context.snapshot.cpu->total) : std::nullopt)
        : context.snapshot.gpu;
    const BarRing &ring = isCPU ? context.snapshot.history.cpu : context.snapshot.history.gpu;
    const Figure figure = percentFigure(value, context.locale);
    return { commonPieces({ id, module.symbol, figure, graphOf(ring, fractionMaximum),
                              UnicodeText::uppercased(module.title) },
                 style),
        spokenFigure(module.title, figure.text) };
}

Figure memoryFigure(const Context &context)
{
    const auto &memory = context.snapshot.memory;
    const auto &locale = context.locale;
    switch (context.options.memoryFigure) {
    case BarMemoryFigure::percent:
        return percentFigure(memory ? memoryFraction(*memory) : std::nullopt, locale);
    case BarMemoryFigure::used: {
        // The reserve depends on installed memory, not on the amount in use, so the item does not
        // change width as usage moves. At 128 GB it reserves "888 GB"; at 16 GB, or before the
        // first reading, it uses the formatted sample.
        const bool large = memory && memory->total >= largeMemory;
        return { memory ? BarFormat::sizeText(memory->used, locale)
                        : std::string(BarFormat::placeholder),
            large ? std::string(largeSizeReserve) : BarFormat::sizeText(usedMemorySample, locale) };
    }
    case BarMemoryFigure::pressure:
        return percentFigure(memory ? memory->pressureFraction : std::nullopt, locale);
    }
    // Reached only by a value outside the enumerators, and gives the same figure as a missing
    // reading.
    return percentFigure(std::nullopt, locale);
}

BarItemContent memoryItem(BarItemStyle style, const Context &context)
{
    const auto &module = info(BarModuleID::memory);
    const auto &history = context.snapshot.history;
    // The used figure is shown as a size but shares the fraction ring with percent. Only pressure
    // has its own ring, so the graph follows the chosen figure.
    const BarRing &ring = context.options.memoryFigure == BarMemoryFigure::pressure
        ? history.pressure
        : history.memory;
    const Figure figure = memoryFigure(context);
    return { commonPieces(
                 { BarModuleID::memory, module.symbol, figure, graphOf(ring, fractionMaximum), "MEM" },
                 style),
        spokenFigure(module.title, figure.text) };
}

// Time left is shown only if it was chosen and an estimate exists. Otherwise the charge percentage
// takes its place, so the item is not left blank while no estimate is available.
Figure batteryFigure(const MacBatteryStatus &status, const Context &context)
{
    const auto minutes = status.minutesLeft();
    if (context.options.batteryFigure == BarBatteryFigure::timeLeft && minutes) {
        std::string text = BarFormat::hoursMinutes(*minutes, context.locale);
        std::string reserve = BarFormat::widthTemplate(text);
        return { std::move(text), std::move(reserve) };
    }
    // Dividing by 100.0 turns a charge of 80 into the fraction 0.8 that the formatter takes. The
    // localised text serves only to work out the reserve; the shown text is the plain number with
    // a percent sign.
    const std::string localePercent = BarFormat::percent(status.percent / 100.0, context.locale);
    return { std::to_string(status.percent) + "%", percentReserve(localePercent, context.locale) };
}

BarItemContent batteryItem(BarItemStyle style, const Context &context)
{
    const auto &reading = context.snapshot.battery;
    // A missing reading and a machine without a battery are treated alike: a fixed symbol and the
    // module title, whatever the style.
    if (!reading || !reading->status.hasBattery)
        return { { Symbol { std::string(batteryFallbackSymbol) } },
            info(BarModuleID::battery).title };
    const auto &status = reading->status;
    const Symbol symbol { status.symbolName() };
    const Figure figure = batteryFigure(status, context);
    const Text text { figure.text, figure.reserve };
    std::vector<Piece> pieces;
    switch (style) {
    // The history holds no battery ring, so the graph style falls back to the symbol, and value
    // with graph falls back to symbol and text.
    case BarItemStyle::glyph:
    case BarItemStyle::graph:
        pieces = { symbol };
        break;
    case BarItemStyle::value:
    case BarItemStyle::valueAndGraph:
        pieces = { symbol, text };
        break;
    case BarItemStyle::labelled:
        pieces = { leadPiece(BarModuleID::battery, style, symbol.name), text };
        break;
    }
    // The spoken label is the full status summary and does not depend on which figure is shown.
    return { std::move(pieces), status.summary() };
}

struct SensorRule
{
    std::optional<double> value;
    std::string_view spokenName;
};

// Pairs the chosen sensor's value with its spoken name. A processor temperature that is missing is
// replaced by the soc value when the reading has one. The fan case leaves the switch because its
// value has to be gathered from several fans.
SensorRule sensorRule(BarSensorFigure figure, const std::optional<MacSensorsReading> &sensors)
{
    switch (figure) {
    case BarSensorFigure::cpu:
        return { sensors ? (sensors->cpu ? sensors->cpu : sensors->soc) : std::nullopt,
            "Processor temperature" };
    case BarSensorFigure::gpu:
        return { sensors ? sensors->gpu : std::nullopt, "Graphics temperature" };
    case BarSensorFigure::battery:
        return { sensors ? sensors->battery : std::nullopt, "Battery temperature" };
    case BarSensorFigure::fan:
        break;
    }
    std::optional<double> fastest;
    if (sensors) {
        // The first fan seeds the comparison with its own speed: 1200 and then 1850 rpm gives
        // 1850. With no fans the value stays absent, which shows as the placeholder and not as 0.
        for (const auto &fan : sensors->fans)
            fastest = std::max(fastest.value_or(fan.rpm), fan.rpm);
    }
    return { fastest, "Fan speed" };
}

// Scales the fan graph to the highest maximum among the fans.
double fanScale(const std::optional<MacSensorsReading> &sensors)
{
    // Must come before the search below, since std::ranges::max requires a range that is not
    // empty.
    if (!sensors || sensors->fans.empty())
        return fallbackFanMaximum;
    const auto widest = std::ranges::max(sensors->fans, {}, &MacFanReading::maximum).maximum;
    // Keeps the scale above zero even if the fans report a maximum of 0.
    return std::max(widest, 1.0);
}

BarItemContent sensorsItem(BarItemStyle style, const Context &context)
{
    const auto &module = info(BarModuleID::sensors);
    const auto &sensors = context.snapshot.sensors;
    const auto figureKind = context.options.sensorFigure;
    const auto rule = sensorRule(figureKind, sensors);
    const bool isFan = figureKind == BarSensorFigure::fan;
    const auto &history = context.snapshot.history;

    Figure figure;
    if (isFan) {
        figure = { rule.value ? BarFormat::integer(*rule.value, context.locale)
                              : std::string(BarFormat::placeholder),
            std::string(fanReserve) };
    } else {
        figure.text
            = BarFormat::temperatureText(rule.value, context.temperatureUnit, context.locale);
        // Without a reading the text is only a placeholder, and a width taken from it would make
        // the item jump once a temperature arrives. The fixed reserve covers that case.
        figure.reserve = BarFormat::showsFigure(figure.text)
            ? BarFormat::widthTemplate(figure.text)
            : std::string(temperatureReserve);
    }
    // Symbol, ring, scale and caption all switch on the same flag. Changing one alone would, for
    // example, plot fan speeds in the thousands against the temperature maximum of 105.
    CommonShape shape { BarModuleID::sensors, isFan ? "fan" : module.symbol, figure,
        isFan ? graphOf(history.fan, fanScale(sensors))
              : graphOf(history.temperature, temperatureMaximum),
        isFan ? "FAN" : "TEMP", isFan ? std::optional<std::string>("FAN") : std::nullopt };
    return { commonPieces(shape, style), spokenFigure(std::string(rule.spokenName), figure.text) };
}

struct OverviewNames
{
    std::string_view line;
    std::string_view spoken;
};

// The short names go into the stacked lines, the longer ones into the spoken label. The reserve in
// overviewItem is built on "MEM ", so a wider short name would need a change there too.
OverviewNames overviewNames(BarOverviewPart part)
{
    switch (part) {
    case BarOverviewPart::cpu:
        return { "CPU", "CPU" };
    case BarOverviewPart::memory:
        return { "MEM", "Memory" };
    case BarOverviewPart::disk:
        return { "SSD", "Disk" };
    case BarOverviewPart::gpu:
        return { "GPU", "GPU" };
    }
    return { "", "" };
}

BarItemContent overviewItem(BarItemStyle style, const Context &context)
{
    const auto &module = info(BarModuleID::overview);
    const auto &parts = context.options.overviewParts;
    const auto &locale = context.locale;

    BarItemContent::Bars bars;
    // Starts with two empty lines, so building the stack below is valid even when one part or none
    // is chosen.
    std::vector<std::string> lines(2);
    std::vector<std::string> spoken;
    std::optional<double> largest;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto fraction = overviewFraction(parts[index], context.snapshot);
        const auto names = overviewNames(parts[index]);
        // A missing value still adds a bar, at 0, so the bars keep the order and number of the
        // chosen parts.
        bars.fractions.push_back(fraction.value_or(0));
        // Only the first two parts have room for text. Later ones still get a bar and a place in
        // the spoken label.
        if (index < lines.size())
            lines[index] = std::string(names.line) + " " + BarFormat::percent(fraction, locale);
        // Parts without a value are left out of the spoken label and do not influence the reserve.
        if (fraction) {
            largest = std::max(largest.value_or(*fraction), *fraction);
            spoken.push_back(std::string(names.spoken) + " " + BarFormat::percent(fraction, locale));
        }
    }
    // One reserve serves both lines, so it is worked out from the largest fraction. With 0.07 and
    // 0.42 it is based on 0.42, which leaves room for the smaller figure too.
    const Stacked stacked { lines[0], lines[1],
        "MEM " + percentReserve(BarFormat::percent(largest, locale), locale) };

    std::vector<Piece> pieces;
    switch (style) {
    case BarItemStyle::glyph:
        pieces = { Symbol { module.symbol } };
        break;
    // The stacked lines already name their parts, so the labelled style needs no extra label.
    case BarItemStyle::value:
    case BarItemStyle::labelled:
        pieces = { stacked };
        break;
    case BarItemStyle::graph:
        pieces = { bars };
        break;
    case BarItemStyle::valueAndGraph:
        pieces = { bars, stacked };
        break;
    }
    std::string label = module.title;
    // The first pass replaces the title with the prefix and later passes append, so two entries
    // read "Overview: first, second". With no entries the module title stays as the label.
    for (std::size_t index = 0; index < spoken.size(); ++index)
        label = (index == 0 ? "Overview: " : label + ", ") + spoken[index];
    return { std::move(pieces), std::move(label) };
}

// Lays out the used and free figures. Next to a value the graph takes the symbol's place, while a
// graph alone keeps the symbol.
std::vector<Piece> diskFigurePieces(BarItemStyle style, const std::string &symbol,
    const BarItemContent::Mirrored &graph, const Figure &figure)
{
    const Text text { figure.text, figure.reserve };
    switch (style) {
    case BarItemStyle::glyph:
        return { Symbol { symbol } };
    case BarItemStyle::value:
        return { Symbol { symbol }, text };
    case BarItemStyle::graph:
        return { Symbol { symbol }, graph };
    case BarItemStyle::valueAndGraph:
        return { graph, text };
    case BarItemStyle::labelled:
        return { leadPiece(BarModuleID::disk, style, symbol), text };
    }
    return { Symbol { symbol } };
}

std::vector<Piece> diskActivityPieces(BarItemStyle style, const std::string &symbol,
    const BarItemContent::Mirrored &graph, const std::optional<BarDiskRates> &rates,
    const std::string &locale)
{
    // The false asks for byte units; networkItem passes its bits option in the same position.
    // Missing rates are passed on as an empty optional, so both lines still get a text.
    const auto read = BarFormat::rateText(
        rates ? std::optional(rates->read) : std::nullopt, false, locale);
    const auto write = BarFormat::rateText(
        rates ? std::optional(rates->write) : std::nullopt, false, locale);
    const Stacked lines { "R " + read, "W " + write, std::string(activityReserve) };
    switch (style) {
    case BarItemStyle::glyph:
        return { Symbol { symbol } };
    case BarItemStyle::value:
        return { lines };
    case BarItemStyle::graph:
        return { Symbol { symbol }, graph };
    case BarItemStyle::valueAndGraph:
        return { graph, lines };
    // The labelled style stacks the bare rates without R and W, read above write, and so takes the
    // reserve without a prefix.
    case BarItemStyle::labelled:
        return { leadPiece(BarModuleID::disk, style, symbol),
            Stacked { read, write, std::string(labelledActivityReserve) } };
    }
    return { Symbol { symbol } };
}

BarItemContent diskItem(BarItemStyle style, const Context &context)
{
    const auto &module = info(BarModuleID::disk);
    const auto &snapshot = context.snapshot;
    const auto &locale = context.locale;
    // An option that names an unknown volume yields the main one, so this is absent only when the
    // snapshot lists no volumes.
    const auto volume = snapshot.volume(context.options.diskVolume);
    // The graph shows read and write activity for every disk figure, including used and free
    // space. Both directions share one scale, so their heights can be compared.
    const BarItemContent::Mirrored graph { recentSamples(snapshot.history.diskRead),
        recentSamples(snapshot.history.diskWrite),
        graphScale({ &snapshot.history.diskRead, &snapshot.history.diskWrite }, diskScaleFloor) };

    switch (context.options.diskFigure) {
    case BarDiskFigure::activity:
        return { diskActivityPieces(style, module.symbol, graph, snapshot.disk, locale),
            snapshot.disk ? diskActivityLabel(*snapshot.disk, locale) : module.title };
    case BarDiskFigure::used: {
        const Figure figure = percentFigure(
            volume ? std::optional(volumeUsedFraction(*volume)) : std::nullopt, locale);
        return { diskFigurePieces(style, module.symbol, graph, figure),
            volume ? "Disk " + figure.text + " used" : module.title };
    }
    // Free space is handled after the switch, which also gives a value outside the enumerators a
    // usable result.
    case BarDiskFigure::free:
        break;
    }
    // Without a volume the placeholder is shown with the same reserve, so the width holds when the
    // volume appears. The label is then just the module title.
    const Figure figure { volume ? BarFormat::bytesText(static_cast<double>(volume->free), locale)
                                 : std::string(BarFormat::placeholder),
        std::string(largeSizeReserve) };
    return { diskFigurePieces(style, module.symbol, graph, figure),
        volume ? "Disk " + figure.text + " free" : module.title };
}

BarItemContent networkItem(BarItemStyle style, const Context &context)
{
    const auto &module = info(BarModuleID::network);
    const auto &snapshot = context.snapshot;
    const auto &rates = snapshot.network;
    const bool bits = context.options.networkBits;
    const auto down = BarFormat::rateText(
        rates ? std::optional(rates->down) : std::nullopt, bits, context.locale);
    const auto up = BarFormat::rateText(
        rates ? std::optional(rates->up) : std::nullopt, bits, context.locale);
    const auto &units = bits ? BarFormat::bitRateUnits : BarFormat::byteRateUnits;
    // The unit comes from the same table choice as the rates, so switching between bits and bytes
    // changes text and reserve together.
    const std::string shortReserve = "888 " + std::string(units[1]);
    const std::string reserve = std::string(downArrow) + shortReserve;
    const auto upLine = std::string(upArrow) + up;
    const auto downLine = std::string(downArrow) + down;

    std::vector<Piece> figurePieces;
    // Already holds the form for both directions, so only the single-direction cases replace it.
    // It is kept apart from figurePieces because there a single direction draws its arrow as a
    // symbol, while the labelled text carries the arrow as a character.
    Piece labelledFigure = Stacked { upLine, downLine, reserve };
    switch (context.options.networkFigure) {
    case BarNetworkFigure::both:
        figurePieces = { Stacked { upLine, downLine, reserve } };
        break;
    case BarNetworkFigure::down:
        figurePieces = { Symbol { "arrow.down" }, Text { down, shortReserve } };
        labelledFigure = Text { downLine, reserve };
        break;
    case BarNetworkFigure::up:
        figurePieces = { Symbol { "arrow.up" }, Text { up, shortReserve } };
        labelledFigure = Text { upLine, reserve };
        break;
    }
    // Download and upload are drawn to one common scale, as with the two disk directions.
    const BarItemContent::Mirrored graph { recentSamples(snapshot.history.down),
        recentSamples(snapshot.history.up),
        graphScale({ &snapshot.history.down, &snapshot.history.up }, networkScaleFloor) };

    std::vector<Piece> pieces;
    switch (style) {
    case BarItemStyle::glyph:
        pieces = { Symbol { module.symbol } };
        break;
    case BarItemStyle::value:
        pieces = figurePieces;
        break;
    case BarItemStyle::graph:
        pieces = { Symbol { module.symbol }, graph };
        break;
    case BarItemStyle::valueAndGraph:
        pieces = { graph };
        // Appends behind the graph. The back inserter grows the vector; a plain iterator would
        // write past its end.
        std::ranges::move(withoutSymbols(figurePieces), std::back_inserter(pieces));
        break;
    case BarItemStyle::labelled:
        pieces = { leadPiece(BarModuleID::network, style, module.symbol), labelledFigure };
        break;
    }
    // The label gives both directions even when the item shows only one.
    return { std::move(pieces), rates ? "Network down " + down + ", up " + up : module.title };
}

} // namespace

// Gives the fraction behind each overview bar, absent when its reading is missing. Disk uses the
// main volume, not the one chosen for the disk item, and memory is the used share even if the
// memory item is set to pressure.
std::optional<double> overviewFraction(BarOverviewPart part, const BarSnapshot &snapshot)
{
    switch (part) {
    case BarOverviewPart::cpu:
        return snapshot.cpu ? std::optional(snapshot.cpu->total) : std::nullopt;
    case BarOverviewPart::memory:
        return snapshot.memory ? memoryFraction(*snapshot.memory) : std::nullopt;
    case BarOverviewPart::disk: {
        const auto volume = snapshot.mainVolume();
        return volume ? std::optional(volumeUsedFraction(*volume)) : std::nullopt;
    }
    case BarOverviewPart::gpu:
        return snapshot.gpu;
    }
    return std::nullopt;
}

// Spoken text for the activity figure, in bytes. It takes rates that exist, so diskItem checks for
// them first and otherwise uses the title.
std::string diskActivityLabel(const BarDiskRates &rates, const std::string &locale)
{
    return "Disk reading " + BarFormat::rateText(rates.read, false, locale) + ", writing "
        + BarFormat::rateText(rates.write, false, locale);
}

// Entry point for the builders above. Processor and graphics share one builder, which is why that
// call also passes the id. An id not handled here gets symbolFallback, so a new system module
// needs its own case to show a figure.
BarItemContent systemItem(BarModuleID id, BarItemStyle style, const Context &context)
{
    switch (id) {
    case BarModuleID::overview:
        return overviewItem(style, context);
    case BarModuleID::cpu:
    case BarModuleID::gpu:
        return processorItem(id, style, context);
    case BarModuleID::memory:
        return memoryItem(style, context);
    case BarModuleID::disk:
        return diskItem(style, context);
    case BarModuleID::network:
        return networkItem(style, context);
    case BarModuleID::battery:
        return batteryItem(style, context);
    case BarModuleID::sensors:
        return sensorsItem(style, context);
    default:
        return symbolFallback(id);
    }
}

} // namespace tarnwick::BarItemComposer
