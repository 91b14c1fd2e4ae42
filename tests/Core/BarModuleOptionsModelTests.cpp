/*
 * Pins down what a module's options page consists of: its ordered sections, its figure, the inputs
 * it depends on, the list of overview parts and the texts of its choices. The tests build plain
 * arguments, pass them to static or free functions and compare whole results, so they share no
 * state and can run in any order. A table of module and style pairs covers the layouts, and
 * smaller tests cover what that table leaves out, such as the drive row and the title of the
 * figure row.
 */
#include <TarnwickBarCore/Settings/BarModuleOptionsModel.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Section = BarModuleOptionsSection;
using Figure = BarModuleOptionsFigure;
using enum BarOverviewPart;

struct LayoutCase
{
    // Ids are written out as BarModuleID::cpu in these tests because the bare names cpu, memory,
    // disk and gpu already mean BarOverviewPart values here.
    BarModuleID id;
    BarItemStyle style;
    // Compared as a vector, so the order of the sections counts as much as their presence.
    std::vector<Section> sections;
    // Empty where the page offers no figure, as in the glyph rows of the table.
    std::optional<Figure> figure;
};

class BarModuleOptionsLayoutTest : public testing::TestWithParam<LayoutCase> { };

TEST_P(BarModuleOptionsLayoutTest, ListsTheModulesSectionsAndFigure)
{
    const auto &row = GetParam();
    // The disk figure is held at free for the whole table; its effect on the drive row has a test
    // of its own below.
    const auto layout = BarModuleOptionsLayout::make(row.id, row.style, BarDiskFigure::free);
    EXPECT_EQ(layout.sections, row.sections) << toString(row.id);
    EXPECT_EQ(layout.figure, row.figure) << toString(row.id);
}

using enum BarItemStyle;

// Modules listed in two styles show what the style decides. Memory offers Figure::memory as a
// value and no figure as a glyph, while its sections stay the same. Calendar loses its figure in
// the same way but keeps calendarAccess, so that section does not depend on the style.
INSTANTIATE_TEST_SUITE_P(Modules, BarModuleOptionsLayoutTest,
    testing::Values(LayoutCase { BarModuleID::overview, value, { Section::overviewFigures, Section::place }, {} },
        LayoutCase { BarModuleID::overview, glyph, { Section::place }, {} },
        LayoutCase { BarModuleID::cpu, value, { Section::place }, {} },
        LayoutCase { BarModuleID::uptime, value, { Section::place }, {} },
        LayoutCase { BarModuleID::memory, value, { Section::place }, Figure::memory },
        LayoutCase { BarModuleID::memory, glyph, { Section::place }, {} },
        LayoutCase { BarModuleID::disk, graph, { Section::place }, Figure::disk },
        LayoutCase { BarModuleID::network, value, { Section::place, Section::note }, Figure::network },
        LayoutCase { BarModuleID::battery, labelled, { Section::place }, Figure::battery },
        LayoutCase { BarModuleID::gpu, glyph, { Section::place, Section::note }, {} },
        LayoutCase { BarModuleID::sensors, value, { Section::place, Section::note }, Figure::sensors },
        LayoutCase { BarModuleID::calendar, value, { Section::place, Section::calendarAccess }, Figure::calendar },
        LayoutCase { BarModuleID::calendar, glyph, { Section::place, Section::calendarAccess }, {} },
        LayoutCase { BarModuleID::clocks, value, { Section::cities, Section::place }, {} },
        LayoutCase { BarModuleID::timers, glyph, { Section::timerPresets, Section::place, Section::note }, {} },
        LayoutCase { BarModuleID::keepAwake, glyph, { Section::place, Section::note }, {} },
        LayoutCase { BarModuleID::nowPlaying, value, { Section::place }, Figure::nowPlayingLength },
        LayoutCase { BarModuleID::deviceBatteries, value,
            { Section::everydayOptions, Section::place, Section::everydayNote }, {} },
        LayoutCase { BarModuleID::colours, glyph,
            { Section::everydayOptions, Section::place, Section::everydayNote }, {} },
        LayoutCase { BarModuleID::aiUsage, value, { Section::aiUsageSettings }, {} },
        LayoutCase { BarModuleID::git, value, { Section::gitSettings, Section::place, Section::gitNote }, {} },
        LayoutCase { BarModuleID::devServers, value,
            { Section::devServersSettings, Section::place, Section::devServersNote }, {} },
        LayoutCase { BarModuleID::docker, value,
            { Section::dockerSettings, Section::place, Section::dockerNote }, {} },
        LayoutCase { BarModuleID::ping, value, { Section::pingHost, Section::place, Section::pingNote }, {} },
        LayoutCase { BarModuleID::vpn, glyph, { Section::place, Section::vpnNote }, {} },
        LayoutCase { BarModuleID::wifi, value, { Section::place, Section::wifiNote }, {} }),
    [](const testing::TestParamInfo<LayoutCase> &info) {
        // GoogleTest needs a unique name for each row, made of letters, digits and underscores.
        // The module alone would clash, since overview, memory and calendar appear twice, so the
        // style is added.
        return std::string(toString(info.param.id)) + "_" + std::string(toString(info.param.style));
    });

TEST(BarModuleOptionsLayout, EveryEverydayModuleHasItsOptionsPlaceAndNote)
{
    // Steps through the enum by number, so deviceBatteries has to be declared before colours and
    // the values between them have to be consecutive. A module declared between the two is covered
    // without a change here.
    for (auto id = BarModuleID::deviceBatteries; id <= BarModuleID::colours;
         id = static_cast<BarModuleID>(static_cast<int>(id) + 1)) {
        EXPECT_EQ(BarModuleOptionsLayout::make(id, value, BarDiskFigure::free).sections,
            (std::vector { Section::everydayOptions, Section::place, Section::everydayNote }))
            << toString(id);
    }
}

TEST(BarModuleOptionsLayout, DriveRowNeedsAFigureOfSpace)
{
    // Two conditions have to hold for the disk module: the style shows a figure, and that figure
    // is about space. Free and used pass, activity fails the second condition, and a glyph fails
    // the first.
    const auto disk = [](BarItemStyle style, BarDiskFigure figure) {
        return BarModuleOptionsLayout::make(BarModuleID::disk, style, figure).showsDriveRow;
    };
    EXPECT_TRUE(disk(value, BarDiskFigure::free));
    EXPECT_TRUE(disk(graph, BarDiskFigure::used));
    EXPECT_FALSE(disk(value, BarDiskFigure::activity));
    EXPECT_FALSE(disk(glyph, BarDiskFigure::free));
    // Memory with the same style and disk figure as the first passing case gets no drive row, so
    // the module id counts too.
    EXPECT_FALSE(BarModuleOptionsLayout::make(BarModuleID::memory, value, BarDiskFigure::free).showsDriveRow);
}

TEST(BarModuleOptionsLayout, NowPlayingTitlesItsFigureRowWithTheLength)
{
    // Now playing offers a length instead of a choice of figure, so the general title used for
    // memory below would not fit its row.
    EXPECT_EQ(BarModuleOptionsLayout::make(BarModuleID::nowPlaying, value, {}).placeFigureTitle,
        "Length in the menu bar");
    EXPECT_EQ(BarModuleOptionsLayout::make(BarModuleID::memory, value, {}).placeFigureTitle,
        "The figure shows");
}

TEST(BarModuleOptionsInputs, KeepOnlyWhatThePageShows)
{
    const std::vector<BarVolume> volumes { BarVolume("Data", "/mnt/data", 10, 5, false, false) };
    BarOptions options;
    options.diskFigure = BarDiskFigure::activity;
    const auto make = [&](BarModuleID id) {
        // Only the id varies between these calls, so a difference between two results comes from
        // the module alone.
        return BarModuleOptionsInputs::make(id, value, options, volumes, AgendaAccess::granted);
    };
    const auto disk = make(BarModuleID::disk);
    EXPECT_EQ(disk.volumes, volumes);
    EXPECT_EQ(disk.diskFigure, BarDiskFigure::activity);
    // Granted was passed in, yet the disk page reports unknown. A change of calendar access
    // therefore leaves the disk page's inputs equal to what they were.
    EXPECT_EQ(disk.calendarAccess, AgendaAccess::unknown);
    EXPECT_TRUE(disk.overviewParts.empty());
    const auto calendar = make(BarModuleID::calendar);
    EXPECT_TRUE(calendar.volumes.empty());
    // The calendar page gets free although the options say activity: a field the page does not use
    // is set to a fixed value, so it cannot make two inputs differ.
    EXPECT_EQ(calendar.diskFigure, BarDiskFigure::free);
    EXPECT_EQ(calendar.calendarAccess, AgendaAccess::granted);
    EXPECT_EQ(make(BarModuleID::overview).overviewParts, options.overviewParts);
    // Options a control re-reads by itself do not change the shape of the page.
    options.memoryFigure = BarMemoryFigure::pressure;
    options.cityIDs.clear();
    EXPECT_EQ(BarModuleOptionsInputs::make(BarModuleID::memory, value, options, volumes, {}),
        BarModuleOptionsInputs::make(BarModuleID::memory, value, BarOptions {}, volumes, {}));
}

// One call of setOverviewPart: the list before it, the part to turn on or off, and the list
// expected afterwards.
struct OverviewCase
{
    const char *name;
    std::vector<BarOverviewPart> before;
    BarOverviewPart part;
    bool on;
    std::vector<BarOverviewPart> after;
};

// The list stays between one and three parts. With cpu, memory and disk listed, turning on gpu is
// refused instead of pushing one out, and turning off a lone gpu leaves it there.
TEST(BarModuleOptionsOverview, KeepsOneToThreeParts)
{
    const std::vector<OverviewCase> cases {
        { "append in turn-on order", { cpu, disk }, memory, true, { cpu, disk, memory } },
        { "fourth refused", { cpu, memory, disk }, gpu, true, { cpu, memory, disk } },
        { "listed already", { cpu, memory }, cpu, true, { cpu, memory } },
        { "turn off keeps order", { cpu, memory, disk }, memory, false, { cpu, disk } },
        { "last part stays", { gpu }, gpu, false, { gpu } },
        { "off when not listed", { cpu, memory }, gpu, false, { cpu, memory } },
        { "every copy removed", { cpu, memory, cpu }, cpu, false, { memory } },
    };
    for (const auto &row : cases) {
        BarOptions options;
        // Assigned directly, without the setter, so that a list with cpu in it twice can be tested
        // as well. Turning cpu off there removes both copies and leaves memory.
        options.overviewParts = row.before;
        const bool changed = setOverviewPart(options, row.part, row.on);
        EXPECT_EQ(options.overviewParts, row.after) << row.name;
        // The result has to be true exactly when the list differs, so a refused fourth part and a
        // part that was listed already both give false.
        EXPECT_EQ(changed, row.before != row.after) << row.name;
    }
}

TEST(BarModuleOptionsModel, DriveOptionsSkipTheStartupVolume)
{
    // Of the three volumes, the one mounted at the root is the startup volume. It gets no entry
    // under its own name; the entry without a path stands for it, so the result is one fixed entry
    // plus two drives.
    const std::vector<BarVolume> volumes { BarVolume("System", "/", 10, 5, true, false),
        BarVolume("Backup", "/media/backup", 10, 5, false, true),
        BarVolume("Data", "/mnt/data", 10, 5, false, false) };
    const auto options = BarModuleOptionsModel::driveOptions(volumes);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0], (std::pair<std::optional<std::string>, std::string> { std::nullopt, "System disk" }));
    // The first half of a pair is the mount path that identifies the choice, the second is the
    // name to show.
    EXPECT_EQ(options[1].first, "/media/backup");
    EXPECT_EQ(options[1].second, "Backup");
    EXPECT_EQ(options[2].second, "Data");
    // With no volumes at all the system disk entry remains, so the list of choices is not empty.
    EXPECT_EQ(BarModuleOptionsModel::driveOptions({}).size(), 1u);
}

TEST(BarModuleOptionsModel, LengthChoicesAreTitledInCharacters)
{
    const auto options = BarModuleOptionsModel::nowPlayingLengthOptions();
    // Stops the test here if the size is wrong, since the lines below index into the vector.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0], (std::pair<std::int64_t, std::string> { 16, "16 characters" }));
    EXPECT_EQ(options[2], (std::pair<std::int64_t, std::string> { 40, "40 characters" }));
}

TEST(BarModuleOptionsModel, NotesBelongToFiveModules)
{
    int withNote = 0;
    // Adds one for each id that has a note, so a note gained or lost by a module not named here
    // also shows. The layout table gives Section::note to five modules too (network, gpu, sensors,
    // timers and keepAwake), so the section and its text have to change together.
    for (const auto id : allCases<BarModuleID>())
        withNote += BarModuleOptionsModel::note(id).has_value();
    EXPECT_EQ(withNote, 5);
    EXPECT_EQ(BarModuleOptionsModel::note(BarModuleID::network),
        "Bytes or bits for every speed is in General › Figures.");
}

} // namespace
