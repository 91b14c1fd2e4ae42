/*
 * Checks a module's whole settings page: its line of text, menu bar switch, style tiles, options
 * and the light and dark preview strips. The tests build a page on a controller, act on its
 * widgets and compare with the registry, or with what BarItemComposer makes of the same
 * configuration. Building a page does not show it, and this matters: a page sets the controller's
 * preview module when it is shown and gives it up when it is hidden or destroyed. The static
 * helpers for the line and the neighbour are tested without a page.
 */
#include "BarSettingsPagesSupport.h"

#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Settings/BarModuleOptions.h>
#include <TarnwickBar/Settings/BarModulePage.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarStyleTiles.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickBarCore/Settings/BarModuleBlurbs.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using enum BarModuleID;

// Everything is available except the given module. Just battery and weather have a flag to clear
// here; for another id the result is the same as all().
BarModuleAvailability without(BarModuleID id)
{
    BarModuleAvailability availability = BarModuleAvailability::all();
    switch (id) {
    case battery:
        availability.hasBattery = false;
        break;
    case weather:
        availability.hasWeatherKit = false;
        break;
    default:
        break;
    }
    return availability;
}

class BarModulePageTest : public test::SettingsPageTest
{
protected:
    std::unique_ptr<BarModulePage> page(BarModuleID id)
    {
        auto made = std::make_unique<BarModulePage>(id, *controller);
        // Takes the height from the size hint, with 620 as the width. The page is returned
        // unshown, so a test that needs it on screen calls show() itself.
        made->resize(620, made->sizeHint().height());
        return made;
    }

    // Works as long as the registry's store is a BarMemoryStore; with another kind the cast gives
    // null. Tests compare the count before and after a step rather than expect a fixed total.
    int saves() const { return std::dynamic_pointer_cast<BarMemoryStore>(controller->registry().store())->saves(); }

    // Strip items carry composed content and no module id, so each candidate is composed in the
    // same context and matched by equality. Candidates with equal content would all be reported
    // for one item, and an item without a match adds nothing.
    static std::vector<BarModuleID> ids(const std::vector<BarMenuBarStrip::Item> &items,
        const BarItemComposer::Context &context, const std::vector<BarModuleConfig> &candidates)
    {
        std::vector<BarModuleID> found;
        for (const auto &item : items)
            for (const BarModuleConfig &config : candidates)
                if (BarItemComposer::compose(config, context) == item.content)
                    found.push_back(config.id);
        return found;
    }
};

TEST_F(BarModulePageTest, ShowsStylesAndOptionsOnlyWhereTheModuleHasThem)
{
    struct Case
    {
        BarModuleID id;
        BarModuleAvailability availability;
        std::size_t tiles; // 0: no "Show as" heading and no tiles
        bool options;
    };
    // A module that is not available loses its options as well as its tiles: weather has 2 tiles
    // and options when available, and neither when it is not.
    const Case cases[] = {
        { cpu, BarModuleAvailability::all(), 5, true },
        { overview, BarModuleAvailability::all(), 4, true },
        { weather, BarModuleAvailability::all(), 2, true },
        { keepAwake, BarModuleAvailability::all(), 0, true },
        { date, BarModuleAvailability::all(), 0, true },
        { battery, without(battery), 0, false },
        { weather, without(weather), 0, false },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(std::string(toString(row.id)));
        makeController({ row.id }, row.availability);
        const auto shown = page(row.id);
        // A page without styles has no tiles widget at all, so null counts as 0.
        EXPECT_EQ(shown->styleTiles() ? shown->styleTiles()->tiles().size() : 0U, row.tiles);
        EXPECT_EQ(showsText(*shown, "Show as"), row.tiles > 0);
        const auto *options = test::childOfType<BarModuleOptions>(*shown);
        EXPECT_EQ(options != nullptr, row.options);
        if (options) {
            EXPECT_EQ(options->id(), row.id);
        }
    }
}

TEST_F(BarModulePageTest, LineSaysWhatTheItemDoesOrWhyItCannotShow)
{
    struct Case
    {
        BarModuleID id;
        BarModuleAvailability availability;
        std::string line;
    };
    // Battery appears twice on purpose: the same id gives its blurb when available and the reason
    // when not.
    const Case cases[] = {
        { cpu, BarModuleAvailability::all(), std::string(blurb(cpu)) },
        { battery, BarModuleAvailability::all(), std::string(blurb(battery)) },
        { battery, without(battery), "This computer has no battery" },
        { weather, without(weather), "Not available in this copy" },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(BarModulePage::lineText(row.id, row.availability).toStdString(), row.line);
    }
}

TEST_F(BarModulePageTest, SwitchPutsTheModuleInTheMenuBarThroughTheRegistry)
{
    // No module starts on, so the switch must begin in the off state.
    makeController({});
    const auto shown = page(memory);
    BarSwitch *toggle = shown->menuBarSwitch();
    EXPECT_EQ(toggle->accessibleName().toStdString(), "Memory in the menu bar");
    EXPECT_FALSE(toggle->isChecked());
    // The same switch is read after the click: the registry must have taken the change and the
    // switch must show it.
    toggle->click();
    EXPECT_TRUE(controller->registry().config(memory).isOn);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(showsText(*shown, std::string(blurb(memory))));
}

TEST_F(BarModulePageTest, UnavailableModuleHasADisabledSwitchThatShowsOff)
{
    // Battery is on in the settings but not available, so the switch and the stored value disagree
    // by design.
    makeController({ battery }, without(battery));
    const auto shown = page(battery);
    EXPECT_FALSE(shown->menuBarSwitch()->isEnabled());
    EXPECT_FALSE(shown->menuBarSwitch()->isChecked());
    EXPECT_TRUE(controller->registry().config(battery).isOn) << "the settings keep it on";
    // With no other module on there is no neighbour, so the strip holds just the page's own item.
    EXPECT_EQ(shown->lightStrip()->fields().items.size(), 1U) << "its item still shows";
}

TEST_F(BarModulePageTest, NeighbourIsTheShownModuleAfterItElseTheFirstOther)
{
    const auto on = [](BarModuleID id) { return BarModuleConfig(id, true, std::nullopt); };
    struct Case
    {
        std::string name;
        BarModuleID id;
        std::vector<BarModuleConfig> shown;
        std::optional<BarModuleID> neighbour;
    };
    // With cpu, memory, disk shown, memory gets disk, the next one. Disk is last and network is
    // not shown, so both fall back to the first other module, cpu. A module never becomes its own
    // neighbour, so a lone cpu gets none.
    const Case cases[] = {
        { "in the middle", memory, { on(cpu), on(memory), on(disk) }, disk },
        { "shown last", disk, { on(cpu), on(memory), on(disk) }, cpu },
        { "not shown", network, { on(cpu), on(memory) }, cpu },
        { "shown first", cpu, { on(cpu), on(memory) }, memory },
        { "alone", cpu, { on(cpu) }, std::nullopt },
        { "nothing shown", cpu, {}, std::nullopt },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const auto found = BarModulePage::neighbour(row.id, row.shown);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, row.neighbour);
    }
}

TEST_F(BarModulePageTest, StripsShowTheModuleAsOnThenItsFadedNeighbour)
{
    makeController({ cpu, disk });
    // Memory is off but has a style of its own; the preview must draw it as if on, in that style.
    controller->registry().setStyle(BarItemStyle::glyph, memory);
    const auto shown = page(memory);
    const auto context = controller->itemContext(Clock::system().now());
    // A copy, so it still holds the state before the switch is clicked and can be compared with
    // the state after.
    const auto items = shown->lightStrip()->fields().items;
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].content, BarItemComposer::compose(BarModuleConfig(memory, true, BarItemStyle::glyph), context));
    EXPECT_FALSE(items[0].faded);
    EXPECT_EQ(items[1].content, BarItemComposer::compose(controller->registry().config(cpu), context));
    EXPECT_TRUE(items[1].faded);
    EXPECT_EQ(shown->darkStrip()->fields().items, items);
    EXPECT_TRUE(shown->darkStrip()->isDark());
    EXPECT_FALSE(shown->lightStrip()->isDark());

    // Turning it on changes neither strip's first item; its neighbour is now the one after it.
    shown->menuBarSwitch()->click();
    const auto after = shown->lightStrip()->fields().items;
    EXPECT_EQ(after.at(0), items[0]);
    EXPECT_EQ(ids({ after.at(1) }, context, controller->registry().shownModules()), std::vector { disk });
    EXPECT_EQ(shown->preview()->accessibleName().toStdString(), "The Memory item now, in a light and a dark menu bar");
}

// Every page's two bars draw its own item, whole, at the widths the settings window gives the page down
// to its narrowest: a wide neighbour (the date, the next module after Appearance) gives way to it.
TEST_F(BarModulePageTest, EveryPagesPreviewDrawsItsOwnItemWhole)
{
    std::set<BarModuleID> every;
    for (const BarModuleID id : allCases<BarModuleID>())
        every.insert(id);
    // With every module on, each page has a neighbour competing for the width of the strip.
    makeController(every);
    for (const int width : { 620, 540 }) {
        for (const BarModuleID id : allCases<BarModuleID>()) {
            SCOPED_TRACE(std::string(toString(id)) + " at " + std::to_string(width));
            const auto shown = page(id);
            shown->resize(width, shown->height());
            shown->show();
            // Lets the resize and show take effect before the strips are asked for their layout.
            QApplication::processEvents();
            for (const BarMenuBarStrip *strip : { shown->lightStrip(), shown->darkStrip() }) {
                const auto laid = strip->currentLayout();
                // Has to stop the test here, because front() on an empty list is undefined.
                ASSERT_FALSE(laid.items.empty());
                const QRectF own = laid.items.front();
                EXPECT_FALSE(own.isEmpty()) << "the page's own item is drawn";
                EXPECT_FALSE(strip->fields().items.front().faded);
                // An item that does not fit must be left out of the layout, not kept with an empty
                // frame.
                for (const QRectF &frame : laid.items)
                    EXPECT_FALSE(frame.isEmpty()) << "an item with no room is not kept";
            }
        }
    }
}

TEST_F(BarModulePageTest, ChoosingAStyleTileChangesTheSettingOnce)
{
    makeController({ cpu });
    const auto shown = page(cpu);
    shown->show();
    BarStyleTile *graph = shown->styleTiles()->tiles().at(2);
    // The baseline is taken after the page is built and shown, so just the clicks are counted.
    const int before = saves();
    test::click(*graph, graph->tileRect().center());
    EXPECT_EQ(controller->registry().config(cpu).style, BarItemStyle::graph);
    EXPECT_EQ(saves(), before + 1);
    EXPECT_TRUE(graph->isSelected());
    // Choosing the current style again must not write to the store.
    test::click(*graph, graph->tileRect().center());
    EXPECT_EQ(saves(), before + 1) << "the same style again is no change";
}

TEST_F(BarModulePageTest, ModuleIsThePreviewModuleWhileItsPageShows)
{
    makeController({});
    auto shown = page(gpu);
    EXPECT_EQ(controller->previewModule(), std::nullopt) << "not yet on screen";
    shown->show();
    EXPECT_EQ(controller->previewModule(), gpu);
    shown->hide();
    EXPECT_EQ(controller->previewModule(), std::nullopt);
    shown->show();
    // Destroyed while still showing, with no hide() first: the preview must be cleared this way
    // too.
    shown.reset();
    EXPECT_EQ(controller->previewModule(), std::nullopt) << "a page that goes takes its preview along";
}

TEST_F(BarModulePageTest, NextPageAppearingFirstKeepsItsPreview)
{
    makeController({});
    auto first = page(cpu);
    first->show();
    auto second = page(git);
    // The next page shows before the previous one is gone, so it takes over the preview while both
    // exist.
    second->show();
    EXPECT_EQ(controller->previewModule(), git);
    // The leaving page may clear the preview only while it is still its own; here it belongs to
    // git and must stay.
    first.reset();
    EXPECT_EQ(controller->previewModule(), git);
    // The preview is cleared from outside first; hiding the page afterwards must leave it empty.
    controller->setPreviewModule(std::nullopt);
    second->hide();
    EXPECT_EQ(controller->previewModule(), std::nullopt);
}

} // namespace
} // namespace tarnwick
