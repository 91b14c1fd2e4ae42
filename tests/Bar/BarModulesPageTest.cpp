/*
 * Drives the settings page that shows the bar modules as tiles, checking its text and section
 * builders as plain static calls and everything else on a live widget. The fixture's page() builds
 * a controller from the modules that are on and from what the computer can show, so it has to run
 * before order(), savedOrder() or saves(), which read that controller's registry. Drags are made
 * by hand: dragItem() starts one and returns its payload, and enter(), moveOver() and drop() send
 * a payload to a tile as Qt events. Comparing order() with savedOrder() tells whether a reorder
 * got as far as the store.
 */
#include "BarSettingsPagesSupport.h"

#include <TarnwickBar/Bar/BarMenuBarStrip.h>
#include <TarnwickBar/Settings/BarModuleTile.h>
#include <TarnwickBar/Settings/BarModulesPage.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBarCore/Settings/BarSettingsRouter.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using ID = BarModuleID;

// The page treats the two missing capabilities differently: battery keeps a faded, disabled tile,
// while weather loses its tile altogether. The full 34 tiles therefore become 33, not 32.
BarModuleAvailability withoutBatteryAndWeather()
{
    auto availability = BarModuleAvailability::all();
    availability.hasBattery = false;
    availability.hasWeatherKit = false;
    return availability;
}

std::vector<ID> first(const std::vector<ID> &ids, std::size_t count)
{
    // The count is capped at the list's size, so asking for 4 of 3 ids gives 3 instead of running
    // past the end.
    return { ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(std::min(count, ids.size())) };
}

std::string titleOf(ID id)
{
    return info(id).title;
}

class BarModulesPageTest : public test::SettingsPageTest
{
protected:
    std::unique_ptr<BarModulesPage> page(const std::set<ID> &on,
        BarModuleAvailability availability = BarModuleAvailability::all())
    {
        // The controller has to exist before the page, which is constructed from a dereference of
        // it.
        makeController(on, availability);
        auto made = std::make_unique<BarModulesPage>(*controller, router, clock());
        // Resizing and showing give the tiles real geometry, which the drag helpers need for a
        // tile's centre and the reorder test for its x positions.
        made->resize(680, made->sizeHint().height());
        made->show();
        return made;
    }

    std::vector<ID> order() const
    {
        std::vector<ID> ids;
        for (const auto &config : controller->registry().settings().modules)
            ids.push_back(config.id);
        return ids;
    }

    // The module order of the document the registry saved last.
    std::vector<ID> savedOrder() const
    {
        // The cast gives null for any other kind of store and is used unchecked, so this helper
        // and saves() depend on the registry sitting on a BarMemoryStore.
        const auto store = std::dynamic_pointer_cast<BarMemoryStore>(controller->registry().store());
        const auto saved = BarSettings::decode(store->data.value_or(""));
        std::vector<ID> ids;
        // A document that does not decode counts as an empty order, so a comparison with a filled
        // order() fails instead of crashing.
        for (const auto &config : saved ? saved->modules : std::vector<BarModuleConfig> {})
            ids.push_back(config.id);
        return ids;
    }

    // A running count, so a test can take it before and after a step and see that the step wrote
    // nothing.
    int saves() const { return std::dynamic_pointer_cast<BarMemoryStore>(controller->registry().store())->saves(); }

    static std::vector<ID> ids(const std::vector<BarControlTile *> &tiles)
    {
        std::vector<ID> made;
        for (const auto *tile : tiles)
            made.push_back(tile->state().config.id);
        return made;
    }

    // A drag of `mime` entering the tile; whether the tile took it, and the action it proposed.
    static std::pair<bool, Qt::DropAction> enter(BarControlTile *tile, const QMimeData &mime)
    {
        const QPoint centre = tile->rect().center();
        QDragEnterEvent event(centre, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // The accepted flag is cleared before sending, so a true result can only come from the
        // tile's own handling. Both copy and move are offered, which leaves the choice of action
        // open.
        event.ignore();
        QApplication::sendEvent(tile, &event);
        return { event.isAccepted(), event.dropAction() };
    }

    // Qt asks again as a drag moves within a widget, so a tile that took the enter must go on
    // accepting here for a drop to follow.
    static std::pair<bool, Qt::DropAction> moveOver(BarControlTile *tile, const QMimeData &mime)
    {
        QDragMoveEvent event(tile->rect().center(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
            Qt::NoModifier);
        event.ignore();
        QApplication::sendEvent(tile, &event);
        return { event.isAccepted(), event.dropAction() };
    }

    static bool drop(BarControlTile *tile, const QMimeData &mime)
    {
        QDropEvent event(QPointF(tile->rect().center()), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
            Qt::NoModifier);
        event.ignore();
        QApplication::sendEvent(tile, &event);
        return event.isAccepted();
    }

    // A fixture member, so it outlives the pages, which are locals of the test bodies and hold on
    // to it while they run.
    BarSettingsRouter router;
};

TEST(BarModulesPageTexts, FootnoteSpellsTheCountOutAndCardLabelListsTheShownTitles)
{
    struct Case
    {
        std::size_t count;
        std::string footnote;
    };
    const std::string tail
        = " in your menu bar, in the order of the tiles below. Drag a tile to move its item, or Ctrl-drag the item "
          "in the menu bar.";
    // Zero has a sentence of its own, without the shared tail. The other rows cover the singular,
    // the plural and a hyphenated number word.
    const Case cases[] = {
        { 0, "Nothing in your menu bar yet. Click a tile\u2019s switch to put its item there." },
        { 1, "One module" + tail },
        { 3, "Three modules" + tail },
        { 21, "Twenty-one modules" + tail },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarModulesPage::footnote(c.count, "en"), c.footnote) << c.count;

    // The joining words depend on the length of the list: one title stands alone, two are joined
    // by "and" without a comma, and three take a comma before the "and" as well.
    const auto config = [](ID id) { return BarModuleConfig(id, true, std::nullopt); };
    EXPECT_EQ(BarModulesPage::cardLabel({}, "en"), "Your menu bar, with nothing of Tarnwick Pennant's in it");
    EXPECT_EQ(BarModulesPage::cardLabel({ config(ID::cpu) }, "en"), "Your menu bar now, with " + titleOf(ID::cpu));
    EXPECT_EQ(BarModulesPage::cardLabel({ config(ID::cpu), config(ID::git) }, "en"),
        "Your menu bar now, with " + titleOf(ID::cpu) + " and " + titleOf(ID::git));
    EXPECT_EQ(BarModulesPage::cardLabel({ config(ID::cpu), config(ID::git), config(ID::date) }, "en"),
        "Your menu bar now, with " + titleOf(ID::cpu) + ", " + titleOf(ID::git) + ", and " + titleOf(ID::date));
}

TEST(BarModulesPageSections, CountOnlyModulesThatAreOnAndAvailableAndLeaveOutWeatherWithoutItsService)
{
    BarSettings settings;
    for (const auto id : { ID::overview, ID::cpu, ID::battery, ID::weather, ID::calendar })
        settings.setOn(id, true);
    // Switched off explicitly, so the expected counts do not depend on whether memory is on by
    // default.
    settings.setOn(ID::memory, false);
    // Battery is on but cannot show: it keeps its tile and counts only in the total. Weather has
    // no tile at all.
    const std::set<ID> countedOn { ID::overview, ID::cpu, ID::calendar };
    for (const auto group : groupDisplayOrder) {
        const auto section = BarModulesPage::section(group, settings, withoutBatteryAndWeather());
        std::vector<ID> expected;
        std::size_t on = 0;
        // The expectation is built by walking the settings in their own order, so the comparison
        // below checks the order within a section as well as its members.
        for (const auto &config : settings.modules) {
            if (info(config.id).group != group || config.id == ID::weather)
                continue;
            expected.push_back(config.id);
            on += countedOn.count(config.id);
        }
        std::vector<ID> listed;
        for (const auto &config : section.configs)
            listed.push_back(config.id);
        EXPECT_EQ(listed, expected) << toString(group);
        EXPECT_EQ(section.trailing(), std::to_string(on) + " of " + std::to_string(expected.size()) + " on")
            << toString(group);
    }
    // Overview, cpu and battery are on in this group, but battery cannot show here, so the count
    // is 2 and not 3.
    EXPECT_EQ(BarModulesPage::section(BarModuleGroup::system, settings, withoutBatteryAndWeather()).onCount, 2u);
}

TEST_F(BarModulesPageTest, ShowsOneTilePerAvailableModuleInItsGroupAndTheShownItemsOnTheCard)
{
    struct Case
    {
        const char *name;
        BarModuleAvailability availability;
        std::size_t tiles;
        std::size_t stripItems;
    };
    // Losing both capabilities takes one tile (weather) and one strip item (battery). Weather is
    // not switched on here, so it never was among the 3 strip items, and battery's tile is still
    // among the 33.
    const Case cases[] = {
        { "everything", BarModuleAvailability::all(), 34, 3 },
        { "no battery, no weather service", withoutBatteryAndWeather(), 33, 2 },
    };
    for (const auto &c : cases) {
        const auto modules = page({ ID::overview, ID::cpu, ID::battery }, c.availability);
        std::size_t tiles = 0;
        for (const auto group : groupDisplayOrder) {
            for (const auto *tile : modules->tiles(group)) {
                EXPECT_EQ(info(tile->state().config.id).group, group) << c.name;
                EXPECT_TRUE(tile->isVisibleTo(modules.get())) << c.name;
            }
            tiles += modules->tiles(group).size();
        }
        EXPECT_EQ(tiles, c.tiles) << c.name;
        // Read from the page instead of written as a number, so the "on" text below stays right
        // when the group gains a module. All three modules switched on belong to this group, which
        // is why the strip's count serves for it too.
        const auto systemTiles = modules->tiles(BarModuleGroup::system).size();
        EXPECT_EQ(modules->tile(ID::weather) != nullptr, c.availability.hasWeatherKit) << c.name;
        EXPECT_EQ(modules->strip()->fields().items.size(), c.stripItems) << c.name;
        EXPECT_EQ(modules->strip()->fields().emptyText, QStringLiteral("Your modules show here")) << c.name;
        EXPECT_EQ(modules->footnoteText().toStdString(), BarModulesPage::footnote(c.stripItems)) << c.name;
        EXPECT_TRUE(showsText(*modules, std::to_string(c.stripItems) + " of " + std::to_string(systemTiles) + " on"))
            << c.name;
    }
}

TEST_F(BarModulesPageTest, WithNothingShownTheCardAndFootnoteSaySo)
{
    const auto modules = page({});
    EXPECT_TRUE(modules->strip()->fields().items.empty());
    EXPECT_EQ(modules->card()->accessibleName(), QStringLiteral("Your menu bar, with nothing of Tarnwick Pennant's in it"));
    EXPECT_TRUE(showsText(*modules, "Nothing in your menu bar yet. Click a tile\u2019s switch to put its item there."));
    EXPECT_TRUE(showsText(*modules, "0 of " + std::to_string(modules->tiles(BarModuleGroup::developer).size()) + " on"));
}

TEST_F(BarModulesPageTest, DraggingProcessorOverMemoryReordersTheSavedSettings)
{
    const auto modules = page({ ID::overview, ID::cpu, ID::memory });
    // The call does two things: it marks cpu as the tile being dragged, and it hands over a
    // payload that the caller must delete.
    const std::unique_ptr<QMimeData> payload(modules->dragItem(ID::cpu));
    EXPECT_EQ(modules->dragging(), ID::cpu);
    EXPECT_TRUE(modules->tile(ID::cpu)->state().dragging);
    EXPECT_DOUBLE_EQ(BarControlTile::opacity(modules->tile(ID::cpu)->state()), BarControlTile::fadedOpacity);
    EXPECT_EQ(payload->text(), QStringLiteral("cpu"));

    // Entering a tile already reorders and saves; nothing waits for the drop. Cpu takes memory's
    // place, so overview, cpu, memory, disk becomes overview, memory, cpu, disk.
    const auto entered = enter(modules->tile(ID::memory), *payload);
    EXPECT_TRUE(entered.first);
    EXPECT_EQ(entered.second, Qt::MoveAction);
    const std::vector<ID> moved { ID::overview, ID::memory, ID::cpu, ID::disk };
    EXPECT_EQ(first(order(), 4), moved);
    EXPECT_EQ(first(savedOrder(), 4), moved);
    EXPECT_EQ(moveOver(modules->tile(ID::memory), *payload), std::make_pair(true, Qt::MoveAction));

    // The grid lists the new order and, once the motion settles, draws it.
    const auto system = ids(modules->tiles(BarModuleGroup::system));
    EXPECT_EQ(first(system, 3), (std::vector<ID> { ID::overview, ID::memory, ID::cpu }));
    // The list of tiles changes at once but their positions are animated, so virtual time has to
    // pass before the x positions can be compared.
    advance(1);
    EXPECT_LT(modules->tile(ID::memory)->geometry().x(), modules->tile(ID::cpu)->geometry().x());
    EXPECT_EQ(modules->strip()->fields().items.size(), 3u);

    // Back over memory restores the first order; the drop only ends the drag.
    enter(modules->tile(ID::memory), *payload);
    EXPECT_EQ(order(), savedOrder());
    EXPECT_EQ(first(order(), 3), (std::vector<ID> { ID::overview, ID::cpu, ID::memory }));
    // Taken after the second reorder, which saves too, so that the comparison covers the drop
    // alone.
    const int savesBeforeDrop = saves();
    EXPECT_TRUE(drop(modules->tile(ID::memory), *payload));
    EXPECT_EQ(modules->dragging(), std::nullopt);
    EXPECT_EQ(saves(), savesBeforeDrop);
    EXPECT_FALSE(modules->tile(ID::cpu)->state().dragging);
}

TEST_F(BarModulesPageTest, TextDroppedFromOutsideIsRefusedAndMovesNothing)
{
    struct Case
    {
        const char *name;
        std::optional<ID> tileDrag;
        // A factory and not a payload, because QMimeData cannot be copied and each case needs one
        // of its own to delete.
        std::function<QMimeData *()> payload;
    };
    const auto text = [](const char *words) {
        return [words] {
            auto *mime = new QMimeData;
            mime->setText(QString::fromUtf8(words));
            return mime;
        };
    };
    // A genuine cpu payload also carries the text "cpu", so these rows show that matching text is
    // not enough. The payload must be a tile's, a drag must be under way, and both must name the
    // same module.
    const Case cases[] = {
        { "a module's name as text, no drag under way", std::nullopt, text("cpu") },
        { "a module's name as text during a tile drag", ID::cpu, text("cpu") },
        { "other text during a tile drag", ID::cpu, text("hello") },
        { "a tile payload for another module than the one dragged", ID::disk,
            [] { return BarModuleDrop::payload(ID::cpu); } },
        { "a tile payload with no drag under way", std::nullopt, [] { return BarModuleDrop::payload(ID::cpu); } },
    };
    for (const auto &c : cases) {
        const auto modules = page({ ID::overview, ID::cpu, ID::memory });
        std::unique_ptr<QMimeData> started;
        if (c.tileDrag)
            started.reset(modules->dragItem(*c.tileDrag));
        // Read after the drag has started, so anything the start itself does is left out of the
        // comparison.
        const auto before = order();
        const int savesBefore = saves();
        const std::unique_ptr<QMimeData> foreign(c.payload());

        EXPECT_FALSE(enter(modules->tile(ID::memory), *foreign).first) << c.name;
        EXPECT_FALSE(moveOver(modules->tile(ID::memory), *foreign).first) << c.name;
        // The drop is sent although the enter was refused, so the tile has to check the payload
        // again at this point and cannot rely on the earlier answer.
        EXPECT_FALSE(drop(modules->tile(ID::memory), *foreign)) << c.name;
        EXPECT_EQ(order(), before) << c.name;
        EXPECT_EQ(saves(), savesBefore) << c.name;
        EXPECT_EQ(modules->dragging(), c.tileDrag) << c.name << ": a refused drop leaves the drag as it was";
    }
}

TEST_F(BarModulesPageTest, ReleasingATileOnItselfLeavesTheOrderAndEndsTheDrag)
{
    const auto modules = page({ ID::cpu });
    const auto before = order();
    const std::unique_ptr<QMimeData> payload(modules->dragItem(ID::cpu));
    EXPECT_TRUE(enter(modules->tile(ID::cpu), *payload).first);
    EXPECT_TRUE(drop(modules->tile(ID::cpu), *payload));
    EXPECT_EQ(order(), before);
    // Compared with zero outright, so building the page and starting the drag must not write
    // either.
    EXPECT_EQ(saves(), 0);
    EXPECT_EQ(modules->dragging(), std::nullopt);
}

TEST_F(BarModulesPageTest, SwitchPutsTheModuleInTheMenuBarAndTakesItOut)
{
    const auto modules = page({ ID::overview, ID::cpu });
    // The same pointer is used after both clicks, so the page has to update its tiles in place;
    // rebuilding them would leave it dangling.
    BarControlTile *memory = modules->tile(ID::memory);
    const auto title = QString::fromStdString(titleOf(ID::memory));
    EXPECT_EQ(memory->switchButton()->toolTip(), QStringLiteral("Put ") + title + QStringLiteral(" in the menu bar"));
    EXPECT_FALSE(memory->switchButton()->isChecked());

    memory->switchButton()->click();
    EXPECT_TRUE(controller->registry().config(ID::memory).isOn);
    EXPECT_TRUE(memory->isShown());
    EXPECT_TRUE(memory->switchButton()->isChecked());
    EXPECT_TRUE(memory->circle()->isOn());
    EXPECT_EQ(memory->switchButton()->toolTip(), QStringLiteral("Take ") + title + QStringLiteral(" out of the menu bar"));
    EXPECT_EQ(modules->strip()->fields().items.size(), 3u);
    const auto systemTiles = std::to_string(modules->tiles(BarModuleGroup::system).size());
    EXPECT_TRUE(showsText(*modules, "3 of " + systemTiles + " on"));
    EXPECT_TRUE(modules->footnoteText().startsWith(QStringLiteral("Three modules")));
    advance(1);
    // The switch's state changes at once while the shown progress runs towards 1, so it is read
    // only after a second of virtual time.
    EXPECT_DOUBLE_EQ(memory->shownProgress(), 1);

    memory->switchButton()->click();
    EXPECT_FALSE(controller->registry().config(ID::memory).isOn);
    EXPECT_TRUE(showsText(*modules, "2 of " + systemTiles + " on"));
    EXPECT_FALSE(memory->switchButton()->isChecked());
}

TEST_F(BarModulesPageTest, UnavailableModuleKeepsItsTileFadedWithTheReasonAndStillOpensItsPage)
{
    const auto modules = page({ ID::cpu, ID::battery }, withoutBatteryAndWeather());
    BarControlTile *battery = modules->tile(ID::battery);
    ASSERT_NE(battery, nullptr);
    EXPECT_FALSE(battery->isShown()) << "on in the settings, but this computer cannot show it";
    EXPECT_FALSE(battery->switchButton()->isEnabled());
    EXPECT_FALSE(battery->switchButton()->isChecked());
    EXPECT_DOUBLE_EQ(BarControlTile::opacity(battery->state()), BarControlTile::fadedOpacity);
    EXPECT_EQ(battery->tileButton()->toolTip(), QStringLiteral("This computer has no battery"));
    EXPECT_EQ(modules->tile(ID::cpu)->tileButton()->toolTip(), QString::fromStdString(info(ID::cpu).summary));
    // Battery is on in the settings, yet only cpu reaches the strip: an item needs its module to
    // be both on and available.
    EXPECT_EQ(modules->strip()->fields().items.size(), 1u);
    EXPECT_EQ(modules->card()->accessibleName().toStdString(), "Your menu bar now, with " + titleOf(ID::cpu));

    // Qt's click() does nothing on a disabled button, so the stored choice survives and would
    // apply again where a battery is present.
    battery->switchButton()->click();
    EXPECT_TRUE(controller->registry().config(ID::battery).isOn) << "a disabled switch changes nothing";

    // The tile's own button is separate from its switch and stays enabled, so the module's page
    // can be reached even when the module cannot show.
    battery->tileButton()->click();
    EXPECT_EQ(router.page(), BarSettingsPage { ID::battery });
}

} // namespace
} // namespace tarnwick
