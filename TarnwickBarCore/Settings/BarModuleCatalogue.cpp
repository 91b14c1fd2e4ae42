/*
 * Holds the fixed facts about the bar's modules and styles, and answers which modules a given
 * computer can run. Short labels, taglines and style facts sit in constant tables indexed by the
 * enumeration's value. The fuller records are built on the first call of info() and shared from
 * then on, partly from rows here and partly from the everyday catalogue. The tables rely on their
 * rows standing in case order, so a new case needs its row at the matching position. Availability
 * reads only the flags of its own object, not the records.
 */
#include <TarnwickBarCore/Everyday/BarEverydayCatalogue.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <algorithm>

namespace tarnwick {

namespace {

using enum BarItemStyle;

// The words looked up by id and left out of BarModuleInfo, so reading one doesn't build the
// records.
struct ModuleWords
{
    std::string_view shortLabel; // empty: none
    std::string_view tagline;
};

// By BarModuleID, in catalogue order.
constexpr std::array<ModuleWords, caseCount<BarModuleID>> moduleWords { {
    { "", "Main figures in one item" },
    { "CPU", "How busy it is" },
    { "RAM", "Memory in use" },
    { "DSK", "Free space, read, write" },
    { "NET", "Speeds up and down" },
    { "BAT", "Charge or time left" },
    { "GPU", "Graphics load" },
    { "TMP", "A temperature or a fan" },
    { "", "Your next event" },
    { "", "The time in other cities" },
    { "", "Countdowns, shared" },
    { "", platformText<"Keeps ", PlatformWords::yourComputer, " awake"> },
    { "", "What's playing" },
    { "", "Headphones, mouse, keyboard" },
    { "", "External drives" },
    { "", "Light or dark mode" },
    { "", "The date and week" },
    { "", "The temperature now" },
    { "", "Sunrise and sunset" },
    { "", "A quick note, shared" },
    { "", "Open tasks, shared" },
    { "", "Due today" },
    { "", "Days to go, shared" },
    { "", "Start, pause, reset" },
    { "", "Drop files to keep" },
    { "", "Pick and copy a colour" },
    { "LLM", "Your AI tools' limits" },
    { "GIT", "Branch and changes" },
    { "SRV", "Local servers running" },
    { "DKR", "Running containers" },
    { "LAT", "Latency to a server" },
    { "", "Whether a VPN is on" },
    { "", "Signal strength" },
    { "UPT", "Time since restart" },
} };

// There is no bounds check, so id has to be one of the cases. The array's size follows the case
// count, but a forgotten row still compiles, shifting the later ones up and leaving the last
// empty, and two swapped rows go unnoticed.
const ModuleWords &wordsOf(BarModuleID id)
{
    return moduleWords[static_cast<std::size_t>(id)];
}

struct StyleFacts
{
    std::string_view title;
    std::string_view summary;
    // Independent flags: the "Both" row sets the two together, and the "Symbol" row sets neither.
    bool showsValue;
    bool showsGraph;
};

// By BarItemStyle, in case order.
constexpr std::array<StyleFacts, caseCount<BarItemStyle>> styleFacts { {
    { "Symbol", "Just its symbol", false, false },
    { "Figure", "Its symbol and the figure now", true, false },
    { "Graph", "A small graph of the last minute", false, true },
    { "Both", "The graph and the figure", true, true },
    { "Labelled", "The figure, its name beside it in small letters", true, false },
} };

const StyleFacts &factsOf(BarItemStyle style)
{
    return styleFacts[static_cast<std::size_t>(style)];
}

// The order counts, because defaultStyle() takes the first: modules with this list start as a
// figure. The vectors are filled during static initialisation and copied into the records, so the
// catalogue must not be asked for before that.
const std::vector<BarItemStyle> figureStyles { value, valueAndGraph, graph, glyph, labelled };
const std::vector<BarItemStyle> valueOrGlyph { value, glyph };
const std::vector<BarItemStyle> labelledValue { value, glyph, labelled };

// The rows of every module that is not an everyday one.
BarModuleInfo catalogueRow(BarModuleID id)
{
    constexpr auto system = BarModuleGroup::system;
    constexpr auto family = BarModuleGroup::family;
    constexpr auto developer = BarModuleGroup::developer;
    constexpr auto none = std::nullopt;
    switch (id) {
    case BarModuleID::overview:
        return { id, "Overview", "Processor, memory and disk side by side in one item",
            "gauge.with.dots.needle.33percent", 0x646D7A, system,
            { glyph, graph, value, valueAndGraph }, none };
    case BarModuleID::cpu:
        // Offers the same five styles as figureStyles but puts valueAndGraph first, which makes it
        // the default.
        return { id, "CPU", "How busy the processor is", "cpu", 0x2F7DE1, system,
            { valueAndGraph, value, graph, glyph, labelled }, none };
    case BarModuleID::memory:
        return { id, "Memory", "How much memory is in use, or its pressure", "memorychip",
            0x6E56CF, system, figureStyles, none };
    case BarModuleID::disk:
        return { id, "Disk", "Free space, or read and write speeds", "internaldrive", 0xF59F0A,
            system, figureStyles, none };
    case BarModuleID::network:
        return { id, "Network", "How fast you're downloading and uploading", "network", 0x12A594,
            system, figureStyles, none };
    case BarModuleID::battery:
        return { id, "Battery", "Charge, or the time left", "battery.75percent", 0x30A46C, system,
            labelledValue, none };
    case BarModuleID::gpu:
        return { id, "GPU", "How busy the graphics processor is", "cube.transparent", 0x4F5BD5,
            system, figureStyles, none };
    case BarModuleID::sensors:
        return { id, "Sensors", "Temperatures and fans", "thermometer.medium", 0xE0567A, system,
            figureStyles, none };
    case BarModuleID::calendar:
        // The only row in this switch that names a permission.
        return { id, "Calendar", "Your next event, and today's in a small panel", "calendar",
            0xE5484D, family, valueOrGlyph, BarPermission::calendar };
    case BarModuleID::clocks:
        return { id, "World Clocks", "The time in the cities you choose", "globe", 0x0EA5E9,
            family, valueOrGlyph, none };
    case BarModuleID::timers:
        return { id, "Timers", "Countdowns, shared with Orrery and Jetty", "timer", 0xF76B15,
            family, valueOrGlyph, none };
    case BarModuleID::keepAwake:
        // The explicit std::string is needed because the constructor takes one and a string_view
        // doesn't convert to it implicitly.
        return { id, "Keep Awake", std::string(platformText<"Keep ", PlatformWords::yourComputer, " awake with one click">), "cup.and.saucer.fill",
            0xA18072, family, { glyph }, none };
    case BarModuleID::nowPlaying:
        return { id, "Now Playing", "What's playing, with play and pause", "music.note", 0xD6409F,
            family, { glyph, value }, none };
    case BarModuleID::aiUsage:
        return { id, "AI Usage", "Your AI coding tools' limits", "sparkles", 0xAB4ABA, developer,
            figureStyles, none };
    case BarModuleID::git:
        return { id, "Git", "Your repository's branch and changes", "arrow.triangle.branch",
            0xE54D2E, developer, labelledValue, none };
    case BarModuleID::devServers:
        return { id, "Dev Servers", "The servers you're running, by port", "server.rack",
            0x3E63DD, developer, labelledValue, none };
    case BarModuleID::docker:
        return { id, "Docker", "Docker's running containers", "shippingbox", 0x1D8CF8, developer,
            labelledValue, none };
    case BarModuleID::ping:
        return { id, "Ping", "How long a server takes to answer", "dot.radiowaves.left.and.right",
            0x46A758, system, figureStyles, none };
    case BarModuleID::vpn:
        return { id, "VPN", "Whether a VPN is connected", "lock.shield", 0x5B5BD6, system,
            { glyph }, none };
    case BarModuleID::wifi:
        return { id, "Wi-Fi", "How strong the Wi-Fi signal is", "wifi", 0x0588F0, system,
            { glyph, value }, none };
    case BarModuleID::uptime:
        return { id, "Uptime", std::string(platformText<"How long since ", PlatformWords::yourComputer, " started up">), "clock.arrow.circlepath",
            0x978365, system, labelledValue, none };
    // Modules not named above belong to the everyday catalogue, so one forgotten here goes there
    // rather than being caught at compile time.
    default:
        return BarEverydayCatalogue::info(id);
    }
}

// Built once: every decoded module entry checks its style against its record, and building the
// records afresh cost a tenth of decoding a settings document (409k against 366k instructions).
const std::vector<BarModuleInfo> &catalogue()
{
    // The static's initialiser runs once, on the first call, even with several threads. Rows must
    // use the constructor that takes all the fields: the one that takes only an id calls info(),
    // which would re-enter this initialisation before it ends.
    static const std::vector<BarModuleInfo> records = [] {
        std::vector<BarModuleInfo> rows;
        rows.reserve(caseCount<BarModuleID>);
        // Appending in case order is what lets info() use the id as an index.
        for (const auto id : allCases<BarModuleID>())
            rows.push_back(catalogueRow(id));
        return rows;
    }();
    return records;
}

} // namespace

std::optional<std::string_view> shortLabel(BarModuleID id)
{
    // The table's empty text becomes none: overview has no label, while cpu gives "CPU".
    const auto label = wordsOf(id).shortLabel;
    if (label.empty())
        return std::nullopt;
    return label;
}

std::string_view title(BarModuleGroup group)
{
    constexpr std::array<std::string_view, caseCount<BarModuleGroup>> titles { platformText<PlatformWords::yourComputerAtStart>,
        "Glance", "Everyday", "Developer" };
    return titles[static_cast<std::size_t>(group)];
}

std::string_view title(BarItemStyle style)
{
    return factsOf(style).title;
}

std::string_view summary(BarItemStyle style)
{
    return factsOf(style).summary;
}

bool showsValue(BarItemStyle style)
{
    return factsOf(style).showsValue;
}

bool showsGraph(BarItemStyle style)
{
    return factsOf(style).showsGraph;
}

// Agrees with showsValue() or showsGraph() for the styles in the table, but isn't derived from it:
// a new style with neither flag would still count as data here.
bool showsData(BarItemStyle style)
{
    return style != BarItemStyle::glyph;
}

std::string_view title(BarPermission permission)
{
    switch (permission) {
    case BarPermission::calendar:
        return "Calendar access";
    case BarPermission::reminders:
        return "Reminders access";
    }
    return {};
}

// Copies the shared record, so the caller can change its own without touching the catalogue.
BarModuleInfo::BarModuleInfo(BarModuleID id) : BarModuleInfo(info(id)) { }

// Inside the brackets each name means the parameter, which hides the field, so std::move empties
// the argument and not the member.
BarModuleInfo::BarModuleInfo(BarModuleID id, std::string title, std::string summary,
    std::string symbol, std::uint32_t color, BarModuleGroup group, std::vector<BarItemStyle> styles,
    std::optional<BarPermission> permission)
    : id(id)
    , title(std::move(title))
    , summary(std::move(summary))
    , symbol(std::move(symbol))
    , color(color)
    , group(group)
    , styles(std::move(styles))
    , permission(permission)
{
}

std::string_view BarModuleInfo::tagline() const
{
    return wordsOf(id).tagline;
}

BarItemStyle BarModuleInfo::defaultStyle() const
{
    // An empty list has no front() to read, so it falls back to the symbol.
    return styles.empty() ? BarItemStyle::glyph : styles.front();
}

bool BarModuleInfo::offers(BarItemStyle style) const
{
    return std::ranges::find(styles, style) != styles.end();
}

// Returns the shared record by reference, valid for the rest of the run. The id is the index
// without a bounds check, so it has to be a real case.
const BarModuleInfo &info(BarModuleID id)
{
    return catalogue()[static_cast<std::size_t>(id)];
}

BarModuleAvailability BarModuleAvailability::all()
{
    // Filled by position, one value for each flag that isAvailable() reads; a flag added to the
    // struct needs its value here.
    return { true, true, true, true, true };
}

bool BarModuleAvailability::isAvailable(BarModuleID id) const
{
    switch (id) {
    case BarModuleID::battery:
        return hasBattery;
    case BarModuleID::gpu:
        return reportsGPU;
    case BarModuleID::sensors:
        return hasSensors;
    case BarModuleID::weather:
        return hasWeatherKit;
    case BarModuleID::wifi:
        return hasWiFi;
    default:
        return true;
    }
}

// Looks at the weather condition alone: with hasBattery false, battery still passes here though
// isAvailable() refuses it.
bool BarModuleAvailability::allowsWeather(BarModuleID id) const
{
    return id != BarModuleID::weather || hasWeatherKit;
}

// None has two meanings: the module is available, or it is unavailable with no sentence of its
// own, as weather is when hasWeatherKit is false.
std::optional<std::string_view> BarModuleAvailability::reason(BarModuleID id) const
{
    if (isAvailable(id))
        return std::nullopt;
    switch (id) {
    case BarModuleID::battery:
        return platformText<PlatformWords::thisComputerAtStart, " has no battery">;
    case BarModuleID::gpu:
        return platformText<PlatformWords::thisComputerAtStart, "'s graphics don't report how busy they are">;
    case BarModuleID::sensors:
        return platformText<PlatformWords::thisComputerAtStart, "'s sensors can't be read">;
    case BarModuleID::wifi:
        return platformText<PlatformWords::thisComputerAtStart, " has no Wi-Fi">;
    default:
        return std::nullopt;
    }
}

} // namespace tarnwick
