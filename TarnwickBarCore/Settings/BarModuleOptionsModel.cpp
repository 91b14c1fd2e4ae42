/*
 * Works out which blocks a module's options page shows and carries out the change behind an
 * overview switch. `BarModuleOptionsInputs::make` gathers the values that shape a page, so
 * comparing two results tells whether the page has to be rebuilt. `BarModuleOptionsLayout::make`
 * turns the module, its style and the disk figure into an ordered list of sections plus the
 * contents of the place section. The functions in `BarModuleOptionsModel` supply the footnotes and
 * the choices for the length and drive controls. None of this keeps state: `setOverviewPart` edits
 * the options passed to it and reports whether they changed.
 */
#include <TarnwickBarCore/Settings/BarModuleOptionsModel.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <algorithm>

namespace tarnwick {

namespace {

using Section = BarModuleOptionsSection;
using Figure = BarModuleOptionsFigure;

// Tests a range of the enum, so it relies on the declaration order of `BarModuleID`. An id
// inserted between `deviceBatteries` and `colours` gets the everyday page at once, and moving
// either end changes which modules qualify.
bool isEverydayModule(BarModuleID id)
{
    return id >= BarModuleID::deviceBatteries && id <= BarModuleID::colours;
}

// Nothing here means the place section gets no figure control. The style is not considered;
// `BarModuleOptionsLayout::make` asks only when the style shows figures.
std::optional<Figure> figureOf(BarModuleID id)
{
    switch (id) {
    case BarModuleID::memory:
        return Figure::memory;
    case BarModuleID::disk:
        return Figure::disk;
    case BarModuleID::network:
        return Figure::network;
    case BarModuleID::battery:
        return Figure::battery;
    case BarModuleID::sensors:
        return Figure::sensors;
    case BarModuleID::calendar:
        return Figure::calendar;
    case BarModuleID::nowPlaying:
        return Figure::nowPlayingLength;
    default:
        return std::nullopt;
    }
}

// The order inside each returned list is the order on the page, top to bottom.
std::vector<Section> sectionsOf(BarModuleID id, bool showsFigures)
{
    // Everyday modules leave here, so a case added for one of them in the switch below would not
    // be reached.
    if (isEverydayModule(id))
        return { Section::everydayOptions, Section::place, Section::everydayNote };
    switch (id) {
    case BarModuleID::overview:
        if (showsFigures)
            return { Section::overviewFigures, Section::place };
        return { Section::place };
    // A module given `Section::note`, here or under timers, needs a text in
    // `BarModuleOptionsModel::note`, which answers nothing for ids it does not list.
    case BarModuleID::network:
    case BarModuleID::gpu:
    case BarModuleID::sensors:
    case BarModuleID::keepAwake:
        return { Section::place, Section::note };
    case BarModuleID::calendar:
        return { Section::place, Section::calendarAccess };
    case BarModuleID::clocks:
        return { Section::cities, Section::place };
    case BarModuleID::timers:
        return { Section::timerPresets, Section::place, Section::note };
    // The AI usage page is the one list without a place section.
    case BarModuleID::aiUsage:
        return { Section::aiUsageSettings };
    case BarModuleID::git:
        return { Section::gitSettings, Section::place, Section::gitNote };
    case BarModuleID::devServers:
        return { Section::devServersSettings, Section::place, Section::devServersNote };
    case BarModuleID::docker:
        return { Section::dockerSettings, Section::place, Section::dockerNote };
    case BarModuleID::ping:
        return { Section::pingHost, Section::place, Section::pingNote };
    case BarModuleID::vpn:
        return { Section::place, Section::vpnNote };
    case BarModuleID::wifi:
        return { Section::place, Section::wifiNote };
    // Reached by cpu, memory, disk, battery, nowPlaying and uptime, whose pages hold the place
    // section alone.
    default:
        return { Section::place };
    }
}

} // namespace

BarModuleOptionsInputs BarModuleOptionsInputs::make(BarModuleID id, BarItemStyle style,
    const BarOptions &options, const std::vector<BarVolume> &volumes, AgendaAccess calendarAccess)
{
    // Starts from neutral values and fills in just what this module's page uses. On the cpu page,
    // for example, a newly mounted volume leaves the inputs equal to the previous ones, whereas on
    // the disk page it makes them differ.
    BarModuleOptionsInputs inputs { style, BarDiskFigure::free, {}, {}, AgendaAccess::unknown };
    if (id == BarModuleID::overview)
        inputs.overviewParts = options.overviewParts;
    if (id == BarModuleID::disk) {
        inputs.diskFigure = options.diskFigure;
        inputs.volumes = volumes;
    }
    if (id == BarModuleID::calendar)
        inputs.calendarAccess = calendarAccess;
    return inputs;
}

BarModuleOptionsLayout BarModuleOptionsLayout::make(
    BarModuleID id, BarItemStyle style, BarDiskFigure diskFigure)
{
    // The glyph style shows the symbol alone, so no figure can be chosen for it.
    const bool showsFigures = style != BarItemStyle::glyph;
    BarModuleOptionsLayout layout;
    layout.sections = sectionsOf(id, showsFigures);
    if (showsFigures)
        layout.figure = figureOf(id);
    // `lengthTitle` is the layout's own constant here, not the function of that name in
    // `BarModuleOptionsModel`. The title is set even in the glyph style, where `figure` stays
    // empty.
    if (id == BarModuleID::nowPlaying)
        layout.placeFigureTitle = lengthTitle;
    // The drive row picks whose space is shown, so it goes away when the disk item shows activity
    // or only its symbol. Disk in the `value` style with `free` gives true; the same style with
    // `activity` gives false.
    layout.showsDriveRow = id == BarModuleID::disk && showsFigures
        && diskFigure != BarDiskFigure::activity;
    return layout;
}

namespace BarModuleOptionsModel {

std::optional<std::string_view> note(BarModuleID id)
{
    switch (id) {
    case BarModuleID::network:
        return "Bytes or bits for every speed is in General › Figures.";
    case BarModuleID::gpu:
        return "The figure is how busy the graphics processor's driver says it is.";
    case BarModuleID::sensors:
        return platformText<"Read from ", PlatformWords::thisComputer, "'s own sensors, as ", PlatformWords::theSystem,
            " lists them: names and figures can differ between chips. Tarnwick Pennant only ever reads "
            "them; it never sets a fan.">;
    case BarModuleID::timers:
        return "Timers are shared with Orrery and Jetty: one started here counts down "
               "there too, and rings once.";
    case BarModuleID::keepAwake:
        return platformText<"Keep Awake is one setting across every Tarnwick app: turned on here, it's on in "
            "Orrery and Jetty too. ", PlatformWords::yourComputerAtStart, " goes back to sleeping as "
            "usual when it's turned off or the last Tarnwick app holding it quits.">;
    default:
        return std::nullopt;
    }
}

std::string lengthTitle(std::int64_t characters)
{
    return std::to_string(characters) + " characters";
}

// Pairs each stored length with its label, in the order of the choices: 16 with "16 characters",
// then 26 and 40.
std::vector<std::pair<std::int64_t, std::string>> nowPlayingLengthOptions()
{
    std::vector<std::pair<std::int64_t, std::string>> options;
    for (const std::int64_t length : nowPlayingLengthChoices)
        options.emplace_back(length, lengthTitle(length));
    return options;
}

std::vector<std::pair<std::optional<std::string>, std::string>> driveOptions(
    const std::vector<BarVolume> &volumes)
{
    std::vector<std::pair<std::optional<std::string>, std::string>> options;
    // The entry without a path stands for the system disk and is added before looking at the
    // volumes, so the list has one choice even when no volumes are given. The startup volume is
    // skipped below because this entry already covers it.
    options.emplace_back(std::nullopt, std::string(startupDiskTitle));
    for (const auto &volume : volumes) {
        if (!volume.isStartup)
            options.emplace_back(volume.path, volume.name);
    }
    return options;
}

} // namespace BarModuleOptionsModel

bool setOverviewPart(BarOptions &options, BarOverviewPart part, bool on)
{
    // A reference, so the edits below land directly in the caller's options.
    auto &parts = options.overviewParts;
    const bool listed = std::ranges::find(parts, part) != parts.end();
    if (on) {
        if (listed || parts.size() >= BarModuleOptionsModel::overviewLimit)
            return false;
        parts.push_back(part);
        return true;
    }
    // The last figure stays: the item would otherwise show nothing.
    if (parts.size() < 2)
        return false;
    // Erasing a part that is not listed removes nothing and gives false, so the caller sees that
    // nothing changed.
    return std::erase(parts, part) > 0;
}

} // namespace tarnwick
