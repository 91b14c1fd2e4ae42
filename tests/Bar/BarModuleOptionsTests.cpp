/*
 * Checks the options part of a module's settings page, together with the calendar access, timer
 * preset and city editors it can hold. The tests work in both directions: they change the registry
 * and expect an already built widget to follow, or they click a widget and read the stored options
 * back. The registry of the fixture's controller is the shared state between the two. Widgets are
 * mostly fetched again after a change, because a new style or figure can add or remove them.
 * Limits are tested by a click that must leave the stored value as it was.
 */
#include "BarSettingsPagesSupport.h"

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Settings/BarCalendarAccessSection.h>
#include <TarnwickBar/Settings/BarCitiesEditor.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Settings/BarDeveloperNotes.h>
#include <TarnwickBar/Settings/BarPingSettings.h>
#include <TarnwickBarCore/Settings/BarOnlineWords.h>
#include <TarnwickBar/Settings/BarModuleOptions.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Everyday/BarTimerPresets.h>

#include <gtest/gtest.h>

#include <QAccessible>

#include <QLineEdit>

using namespace tarnwick;

namespace {

using enum BarOverviewPart;

// Gives each test a fresh controller with three modules on. A test can still open the page of a
// module that is off, as the sensors and ping tests do.
class BarModuleOptionsTest : public test::SettingsPageTest
{
protected:
    void SetUp() override { makeController({ BarModuleID::cpu, BarModuleID::memory, BarModuleID::disk }); }

    // The caller owns the page, and as a local of the test body it is gone before the fixture's
    // controller. Without calendar services the callbacks are empty.
    std::unique_ptr<BarModuleOptions> page(BarModuleID id, BarModuleOptions::CalendarServices calendar = {})
    {
        return std::make_unique<BarModuleOptions>(*controller, id, std::move(calendar));
    }

    BarModuleRegistry &registry() { return controller->registry(); }

    // Titles come in index order, so a position in the expected list is also the index to pass to
    // activated().
    static std::vector<std::string> items(const BarPopUp &popUp)
    {
        std::vector<std::string> titles;
        for (int index = 0; index < popUp.count(); ++index)
            titles.push_back(popUp.itemText(index).toStdString());
        return titles;
    }
};

TEST_F(BarModuleOptionsTest, GlyphStyleHidesTheFigureChoiceUntilAFigureStyleReturns)
{
    registry().setStyle(BarItemStyle::glyph, BarModuleID::memory);
    // Stored while the glyph style hides the pop-up; the choice must still be there when the
    // pop-up returns, as index 2 of the three titles.
    registry().updateOptions([](BarOptions &options) { options.memoryFigure = BarMemoryFigure::pressure; });
    const auto memory = page(BarModuleID::memory);
    EXPECT_EQ(memory->figurePopUp(), nullptr);
    EXPECT_EQ(memory->place()->model().heading, "In the menu bar");

    // The page is not built again: the same object has to react to the registry's change of style.
    registry().setStyle(BarItemStyle::value, BarModuleID::memory);
    ASSERT_NE(memory->figurePopUp(), nullptr);
    EXPECT_EQ(items(*memory->figurePopUp()),
        (std::vector<std::string> { "Memory used, %", "Memory used, GB", "Memory pressure" }));
    EXPECT_EQ(memory->figurePopUp()->currentIndex(), 2);
    EXPECT_EQ(memory->place()->model().heading, "Figure and place");
}

TEST_F(BarModuleOptionsTest, ChoosingAFigureWritesItsField)
{
    registry().setStyle(BarItemStyle::value, BarModuleID::sensors);
    const auto sensors = page(BarModuleID::sensors);
    ASSERT_NE(sensors->figurePopUp(), nullptr);
    EXPECT_EQ(items(*sensors->figurePopUp()).size(), 4u);
    // Emitting activated() stands in for a user's pick. Index 3 is the last of the four entries
    // and must be stored as the fan figure.
    Q_EMIT sensors->figurePopUp()->activated(3);
    EXPECT_EQ(registry().options().sensorFigure, BarSensorFigure::fan);
}

TEST_F(BarModuleOptionsTest, NowPlayingOffersLengthsInCharacters)
{
    registry().setStyle(BarItemStyle::value, BarModuleID::nowPlaying);
    const auto nowPlaying = page(BarModuleID::nowPlaying);
    ASSERT_NE(nowPlaying->figurePopUp(), nullptr);
    EXPECT_EQ(items(*nowPlaying->figurePopUp()),
        (std::vector<std::string> { "16 characters", "26 characters", "40 characters" }));
    EXPECT_TRUE(showsText(*nowPlaying, "Length in the menu bar"));
    // The option keeps the length itself, not the position in the list: index 2 stores 40.
    Q_EMIT nowPlaying->figurePopUp()->activated(2);
    EXPECT_EQ(registry().options().nowPlayingLength, 40);
}

TEST_F(BarModuleOptionsTest, OverviewSwitchesKeepOneToThreeAndShowWhatIsStored)
{
    registry().setStyle(BarItemStyle::value, BarModuleID::overview);
    const auto overview = page(BarModuleID::overview);
    ASSERT_EQ(overview->overviewRows().size(), 4u);
    // Uses the enum value as the row index, so the rows must stand in the order of
    // BarOverviewPart. The row is looked up at each call, so no pointer is kept across a change.
    const auto switchOf = [&](BarOverviewPart part) {
        return overview->overviewRows()[static_cast<std::size_t>(part)]->control();
    };

    // Three parts are already chosen, so a fourth is refused and the list stays cpu, memory, disk.
    switchOf(gpu)->click();
    EXPECT_EQ(registry().options().overviewParts, (std::vector { cpu, memory, disk }));
    // A refused change publishes nothing; the switch must still show the stored state.
    EXPECT_FALSE(switchOf(gpu)->isChecked());

    // Turning memory off first leaves two parts, which makes room for gpu as the third.
    switchOf(memory)->click();
    switchOf(gpu)->click();
    EXPECT_EQ(registry().options().overviewParts, (std::vector { cpu, disk, gpu }));
    EXPECT_TRUE(switchOf(gpu)->isChecked());
    EXPECT_FALSE(switchOf(memory)->isChecked());

    registry().setStyle(BarItemStyle::glyph, BarModuleID::overview);
    EXPECT_TRUE(overview->overviewRows().empty());
    EXPECT_FALSE(showsText(*overview, "Figures in its item, up to three"));
}

TEST_F(BarModuleOptionsTest, TheLastOverviewPartCannotBeTurnedOff)
{
    registry().setStyle(BarItemStyle::value, BarModuleID::overview);
    // One part is the minimum, so the click below has to be refused and the switch has to go back
    // to on.
    registry().updateOptions([](BarOptions &options) { options.overviewParts = { gpu }; });
    const auto overview = page(BarModuleID::overview);
    auto *onlySwitch = overview->overviewRows()[3]->control();
    onlySwitch->click();
    EXPECT_EQ(registry().options().overviewParts, (std::vector { gpu }));
    EXPECT_TRUE(onlySwitch->isChecked());
}

TEST_F(BarModuleOptionsTest, DriveRowFollowsTheFigureAndTheVolumes)
{
    registry().setStyle(BarItemStyle::value, BarModuleID::disk);
    const auto disk = page(BarModuleID::disk);
    ASSERT_NE(disk->drivePicker(), nullptr);
    // No snapshot has been presented yet, so the system disk is the one choice.
    EXPECT_EQ(items(*disk->drivePicker()), (std::vector<std::string> { "System disk" }));

    BarSnapshot snapshot;
    snapshot.volumes = { BarVolume("System", "/", 100, 50, true, false),
        BarVolume("Backup", "/media/backup", 100, 50, false, true),
        BarVolume("Data", "/mnt/data", 100, 50, false, false) };
    // Presenting a snapshot must refresh the open page. The volume at "/" appears as "System
    // disk", not a second time under its own name, so three volumes give three entries.
    controller->sampler().present(snapshot);
    ASSERT_NE(disk->drivePicker(), nullptr);
    EXPECT_EQ(items(*disk->drivePicker()), (std::vector<std::string> { "System disk", "Backup", "Data" }));
    EXPECT_EQ(disk->drivePicker()->currentIndex(), 0);

    // Index 2 is "Data", but its mount path is what gets stored, not its title.
    Q_EMIT disk->drivePicker()->activated(2);
    EXPECT_EQ(registry().options().diskVolume, "/mnt/data");

    // The activity figure takes no drive, so the row goes away; going back to the first figure
    // brings it back.
    Q_EMIT disk->figurePopUp()->activated(2);
    EXPECT_EQ(registry().options().diskFigure, BarDiskFigure::activity);
    EXPECT_EQ(disk->driveRow(), nullptr);
    Q_EMIT disk->figurePopUp()->activated(0);
    EXPECT_NE(disk->driveRow(), nullptr);
}

TEST_F(BarModuleOptionsTest, AGoneVolumeStaysStoredWithNothingMarked)
{
    registry().setStyle(BarItemStyle::value, BarModuleID::disk);
    registry().updateOptions([](BarOptions &options) { options.diskVolume = "/media/gone"; });
    const auto disk = page(BarModuleID::disk);
    // An index of -1 means no entry is selected. Opening the page must not replace the stored path
    // with one that is in the list.
    EXPECT_EQ(disk->drivePicker()->currentIndex(), -1);
    EXPECT_EQ(registry().options().diskVolume, "/media/gone");
}

TEST_F(BarModuleOptionsTest, NotesShowWhateverTheStyle)
{
    registry().setStyle(BarItemStyle::glyph, BarModuleID::gpu);
    const auto gpuPage = page(BarModuleID::gpu);
    EXPECT_TRUE(showsText(*gpuPage, std::string(*BarModuleOptionsModel::note(BarModuleID::gpu))));
    EXPECT_EQ(gpuPage->figurePopUp(), nullptr);
}

TEST_F(BarModuleOptionsTest, NetworkModulesHostTheirOwnSections)
{
    const auto ping = page(BarModuleID::ping);
    EXPECT_NE(test::childOfType<BarPingSettings>(*ping), nullptr);
    EXPECT_NE(test::childOfType<BarPingNote>(*ping), nullptr);
    // The weather goes online here too, as the Privacy page lists: Ping is not the only one.
    ASSERT_TRUE(registry().availability().hasWeatherKit);
    // The wording depends on which modules are available. With weather present, the note may not
    // claim that ping alone goes online.
    const std::string note = BarOnlineWords::pingNote(registry().availability());
    EXPECT_TRUE(showsText(*ping, note));
    EXPECT_EQ(note.find("the one module"), std::string::npos) << note;
    EXPECT_TRUE(showsText(*ping, "Host"));
    // The temporary page lives until the end of the full expression, so the child pointer is still
    // valid when it is compared.
    EXPECT_NE(test::childOfType<BarVPNNote>(*page(BarModuleID::vpn)), nullptr);
}

TEST_F(BarModuleOptionsTest, CalendarAccessUsesTheSystemWhileTheFeedHasNotLearntIt)
{
    int requests = 0;
    // The first callback reports the access as granted, and the section must then show its allowed
    // label in place of a button.
    const auto calendar = page(BarModuleID::calendar,
        { [] { return AgendaAccess::granted; }, [&] { ++requests; }, [] { } });
    auto *section = test::childOfType<BarCalendarAccessSection>(*calendar);
    ASSERT_NE(section, nullptr);
    EXPECT_NE(section->allowedLabel(), nullptr);
    EXPECT_EQ(section->button(), nullptr);
}

// One access state, the button title it must show, and how often a click must run each of the two
// callbacks.
struct AccessCase
{
    AgendaAccess access;
    const char *button;
    int requests;
    int opens;
};

TEST(BarCalendarAccessSectionTest, ButtonRunsTheStepForTheAccess)
{
    const std::vector<AccessCase> cases {
        { AgendaAccess::notAsked, "Allow…", 1, 0 },
    };
    for (const auto &row : cases) {
        // Declared inside the loop and before the section: each row counts from zero, and the
        // counters outlive the callbacks that refer to them.
        int requests = 0;
        int opens = 0;
        BarCalendarAccessSection section(BarCalendarAccessModel::make(row.access, {}),
            { [&] { ++requests; }, [&] { ++opens; } });
        ASSERT_NE(section.button(), nullptr);
        EXPECT_EQ(section.button()->text().toStdString(), row.button);
        section.button()->click();
        EXPECT_EQ(requests, row.requests) << row.button;
        EXPECT_EQ(opens, row.opens) << row.button;
    }
}

// Reuses the controller setup and adds short access to the stored presets, in minutes.
class BarTimerPresetsTest : public BarModuleOptionsTest
{
protected:
    std::vector<std::int64_t> presets() { return registry().options().timerPresets; }
    void setPresets(std::vector<std::int64_t> presets)
    {
        registry().updateOptions([&](BarOptions &options) { options.timerPresets = presets; });
    }
};

TEST_F(BarTimerPresetsTest, PressingAddsAndRemovesWithinTheLimits)
{
    BarTimerPresets grid(controller->sharedRegistry());
    EXPECT_EQ(grid.button(25)->text(), "25 min");
    EXPECT_EQ(grid.button(60)->text(), "1 hr");
    // A chosen preset is selected to a screen reader, not described so.
    const auto selected = [&grid](std::int64_t minutes) {
        // Asks the accessibility interface at each call, so the answer is the state after the
        // latest click.
        return bool(QAccessible::queryAccessibleInterface(grid.button(minutes))->state().selected);
    };
    EXPECT_TRUE(selected(25));
    EXPECT_FALSE(selected(3));
    EXPECT_EQ(grid.button(25)->accessibleDescription(), "");

    // A new preset goes to its place by size, not to the end: 3 lands between 1 and 5.
    grid.button(3)->click();
    EXPECT_EQ(presets(), (std::vector<std::int64_t> { 1, 3, 5, 10, 25 }));
    EXPECT_TRUE(selected(3));

    grid.button(60)->click();
    EXPECT_EQ(presets(), (std::vector<std::int64_t> { 1, 3, 5, 10, 25, 60 }));
    // Six presets are the most, so 15 is refused and the size stays 6.
    grid.button(15)->click();
    EXPECT_EQ(presets().size(), 6u);

    setPresets({ 10 });
    // The last preset cannot be removed, so pressing it changes nothing.
    grid.button(10)->click();
    EXPECT_EQ(presets(), (std::vector<std::int64_t> { 10 }));
}

class BarCitiesEditorTest : public BarModuleOptionsTest
{
protected:
    std::vector<std::string> cities() { return registry().options().cityIDs; }
};

TEST_F(BarCitiesEditorTest, FirstCityIsMarkedAndOthersCanMoveToTheFront)
{
    BarCitiesEditor editor(controller->sharedRegistry());
    ASSERT_EQ(editor.cityRows().size(), 3u);
    // The first city is the one in the menu bar already, so it has nowhere to move.
    EXPECT_EQ(editor.cityRows()[0].moveButton, nullptr);
    EXPECT_TRUE(showsText(editor, "In the menu bar"));
    ASSERT_NE(editor.cityRows()[2].moveButton, nullptr);
    EXPECT_EQ(editor.cityRows()[2].moveButton->toolTip(), "Show Tokyo in the menu bar");

    // Moves Tokyo from the third place to the first; the other two follow it. The rows are read
    // again afterwards because their buttons now belong to other places.
    editor.cityRows()[2].moveButton->click();
    EXPECT_EQ(cities(), (std::vector<std::string> { "Tokyo, Japan", "London, United Kingdom",
                            "New York, United States" }));
    EXPECT_EQ(editor.cityRows()[0].moveButton, nullptr);
    EXPECT_NE(editor.cityRows()[1].moveButton, nullptr);

    // Removing the first city promotes the next, so London heads the list.
    editor.cityRows()[0].removeButton->click();
    EXPECT_EQ(editor.model().rows.front().title, "London");
}

TEST_F(BarCitiesEditorTest, UnknownIdsCanBeRemoved)
{
    registry().updateOptions([](BarOptions &options) {
        // An id that matches no known city still needs a row, or the user could not get rid of it.
        options.cityIDs = { "Atlantis, Nowhere", "London, United Kingdom" };
    });
    BarCitiesEditor editor(controller->sharedRegistry());
    ASSERT_EQ(editor.cityRows().size(), 2u);
    EXPECT_EQ(editor.cityRows()[0].moveButton, nullptr);
    ASSERT_NE(editor.cityRows()[0].removeButton, nullptr);
    editor.cityRows()[0].removeButton->click();
    EXPECT_EQ(cities(), (std::vector<std::string> { "London, United Kingdom" }));
}

TEST_F(BarCitiesEditorTest, AddingAppendsAndAlwaysClearsTheSearch)
{
    BarCitiesEditor editor(controller->sharedRegistry());
    editor.setSearch("par");
    ASSERT_FALSE(editor.resultButtons().empty());
    EXPECT_LE(editor.resultButtons().size(), 6u);
    // Copied before the click, because adding the city clears the search and its results.
    const std::string first = editor.model().results.front().id;
    editor.resultButtons().front()->click();
    EXPECT_EQ(cities().back(), first);
    EXPECT_EQ(editor.search(), "");
    EXPECT_TRUE(editor.resultButtons().empty());

    registry().updateOptions([](BarOptions &options) {
        // Eight ids fill the list. The result stays enabled and a click still clears the search,
        // but no ninth city is added.
        options.cityIDs = { "a", "b", "c", "d", "e", "f", "g", "h" };
    });
    editor.setSearch("tok");
    ASSERT_FALSE(editor.resultButtons().empty());
    EXPECT_TRUE(editor.resultButtons().front()->isEnabled());
    editor.resultButtons().front()->click();
    EXPECT_EQ(cities().size(), 8u);
    EXPECT_EQ(editor.search(), "");
}

TEST_F(BarCitiesEditorTest, ChosenCitiesShowDisabledAndReturnDoesNothing)
{
    BarCitiesEditor editor(controller->sharedRegistry());
    editor.setSearch("London");
    ASSERT_FALSE(editor.resultButtons().empty());
    // London is among the chosen cities from the start, so its result is shown but cannot be
    // pressed.
    EXPECT_FALSE(editor.resultButtons().front()->isEnabled());
    const auto before = cities();
    // Return must respect the disabled result: it adds nothing and, unlike a click on an enabled
    // result, leaves the search text in place.
    Q_EMIT editor.searchField()->field()->returnPressed();
    EXPECT_EQ(cities(), before);
    EXPECT_EQ(editor.search(), "London");
}

} // namespace
