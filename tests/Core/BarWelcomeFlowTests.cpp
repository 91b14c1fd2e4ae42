/*
 * Exercises the welcome flow as a value: it is built from settings and the available modules,
 * changed by picking modules and moving between steps, and finally applied to settings. The list
 * of steps depends on the picks, because the permissions step exists just while a picked module
 * needs one. Since flows compare as a whole, a refused action can be checked by comparing with a
 * copy. The last tests cover the look, which decides the style of the modules that can carry a
 * label.
 */
#include <Core/BarTestHelpers.h>

#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using enum BarModuleID;
using Step = BarWelcomeStep;

namespace {

// Takes a pointer to one of the availability flags, so a single helper can switch off any module
// feature and leave the others available.
BarModuleAvailability lacking(bool BarModuleAvailability::*flag)
{
    auto availability = BarModuleAvailability::all();
    availability.*flag = false;
    return availability;
}

// Default settings show overview, cpu and memory, the picks that many tests here start from.
BarWelcomeFlow defaultFlow(const BarModuleAvailability &availability = BarModuleAvailability::all())
{
    return BarWelcomeFlow(BarSettings(), availability);
}

TEST(BarWelcomeFlow, StartsFromTheShownModulesAtHello)
{
    const auto flow = defaultFlow();
    EXPECT_EQ(flow.step, Step::hello);
    EXPECT_TRUE(flow.forward);
    EXPECT_EQ(flow.picked, (std::set { overview, cpu, memory }));
    EXPECT_EQ(flow.look, BarWelcomeLook::symbols);
    EXPECT_EQ(flow.steps(), (std::vector { Step::hello, Step::modules, Step::done }));
    EXPECT_EQ(flow.stepIndex(), 0u);
    EXPECT_EQ(flow.configs, BarSettings().modules);

    // Sensors are on in the settings but not available, so they don't become a pick.
    const BarWelcomeFlow withoutSensors(
        settingsWithOn({ cpu, sensors }), lacking(&BarModuleAvailability::hasSensors));
    EXPECT_EQ(withoutSensors.picked, std::set { cpu });
}

// Reminders are picked first, yet calendar is listed first: the permissions have an order of their
// own, whatever the order of picking.
TEST(BarWelcomeFlow, ThePermissionsStepComesAndGoesWithTheModulesThatNeedIt)
{
    auto flow = defaultFlow();
    flow.toggle(reminders);
    flow.toggle(calendar);
    EXPECT_EQ(flow.permissions(),
        (std::vector { BarPermission::calendar, BarPermission::reminders }));
    EXPECT_EQ(flow.steps(),
        (std::vector { Step::hello, Step::modules, Step::permissions, Step::done }));
    flow.go(Step::permissions);
    EXPECT_EQ(flow.stepIndex(), 2u);
    // Reminders still need a permission, so the step stays. Once they go too, the current step no
    // longer exists and the flow falls back to modules, with the direction left at forward.
    flow.toggle(calendar);
    EXPECT_EQ(flow.step, Step::permissions);
    flow.toggle(reminders);
    EXPECT_EQ(flow.step, Step::modules);
    EXPECT_TRUE(flow.forward);
    EXPECT_TRUE(flow.permissions().empty());
}

TEST(BarWelcomeFlow, OnlyAvailableModulesCanBePicked)
{
    auto flow = defaultFlow(lacking(&BarModuleAvailability::hasBattery));
    // The copy shows that toggling a module that isn't available changes nothing at all, not just
    // the picks.
    const auto before = flow;
    flow.toggle(battery);
    EXPECT_EQ(flow, before);

    flow = defaultFlow();
    flow.toggle(battery);
    EXPECT_TRUE(flow.picked.contains(battery));
    flow.toggle(battery);
    EXPECT_EQ(flow, defaultFlow());
}

TEST(BarWelcomeFlow, StepsMoveForwardBackAndDirectly)
{
    auto flow = defaultFlow();
    // Going back from the first step has no effect, and the direction stays forward as well.
    flow.back();
    EXPECT_EQ(flow, defaultFlow());

    EXPECT_EQ(flow.advance(), Step::modules);
    EXPECT_EQ(flow.advance(), Step::done);
    const auto done = flow;
    // At the end there is no next step, so the result is empty and the flow stays as it was.
    EXPECT_EQ(flow.advance(), std::nullopt);
    EXPECT_EQ(flow, done);

    flow.back();
    EXPECT_EQ(flow.step, Step::modules);
    EXPECT_FALSE(flow.forward);

    // The default picks need no permission, so this step isn't in the list and the jump is
    // ignored. Other jumps set the direction by comparing the positions of the two steps.
    flow.go(Step::permissions);
    EXPECT_EQ(flow.step, Step::modules);
    flow.go(Step::done);
    EXPECT_EQ(flow.step, Step::done);
    EXPECT_TRUE(flow.forward);
    flow.go(Step::hello);
    EXPECT_EQ(flow.step, Step::hello);
    EXPECT_FALSE(flow.forward);
}

TEST(BarWelcomeFlow, CannotLeaveTheModulesStepWithNothingPicked)
{
    auto flow = defaultFlow();
    flow.advance();
    for (const auto id : { overview, cpu, memory })
        flow.toggle(id);
    // Set by hand so that a refused advance would show if it touched the direction. The call
    // returns the current step here, unlike at the end, where it returns nothing.
    flow.forward = false;
    EXPECT_EQ(flow.advance(), Step::modules);
    EXPECT_EQ(flow.step, Step::modules);
    EXPECT_FALSE(flow.forward);
}

TEST(BarWelcomeFlow, StepPredicates)
{
    EXPECT_FALSE(canGoBack(Step::hello));
    EXPECT_TRUE(canGoBack(Step::modules));
    EXPECT_TRUE(canGoBack(Step::permissions));
    EXPECT_TRUE(canGoBack(Step::done));
    EXPECT_TRUE(isDone(Step::done));
    EXPECT_FALSE(isDone(Step::permissions));
    EXPECT_EQ(name(Step::permissions), "permissions");
}

TEST(BarWelcomeStarter, OffersTheAvailableModulesOfEachSet)
{
    const auto all = BarModuleAvailability::all();
    const auto noBattery = lacking(&BarModuleAvailability::hasBattery);
    const auto noWeather = lacking(&BarModuleAvailability::hasWeatherKit);
    using enum BarWelcomeStarter;
    EXPECT_EQ(modules(essentials, all), (std::vector { overview, cpu, memory, battery }));
    // A missing battery is simply left out, whereas missing weather is replaced by the date in the
    // everyday set below.
    EXPECT_EQ(modules(essentials, noBattery), (std::vector { overview, cpu, memory }));
    EXPECT_EQ(modules(developer, all), (std::vector { cpu, memory, aiUsage, git, devServers }));
    EXPECT_EQ(modules(everyday, all), (std::vector { calendar, timers, nowPlaying, weather }));
    EXPECT_EQ(modules(everyday, noWeather), (std::vector { calendar, timers, nowPlaying, date }));
    EXPECT_EQ(title(developer), "Developer");
    EXPECT_EQ(symbol(essentials), "gauge.with.dots.needle.67percent");
    EXPECT_EQ(color(everyday), 0xF76B15u);
}

// A starter is recognised by comparing the picks with the set's available modules. Without a
// battery, three picks are therefore the whole of essentials, and one module more or less means no
// starter.
TEST(BarWelcomeFlow, ChoosingAStarterReplacesThePicksAndIsRecognised)
{
    auto flow = defaultFlow(lacking(&BarModuleAvailability::hasBattery));
    flow.toggle(git);
    EXPECT_EQ(flow.starter(), std::nullopt);
    flow.choose(BarWelcomeStarter::essentials);
    EXPECT_EQ(flow.picked, (std::set { overview, cpu, memory }));
    EXPECT_EQ(flow.starter(), BarWelcomeStarter::essentials);
    flow.toggle(git);
    EXPECT_EQ(flow.starter(), std::nullopt);

    // Everyday contains the calendar, so the permissions step exists and can be entered. Developer
    // needs no permission, so choosing it removes the step and returns the flow to modules.
    flow.choose(BarWelcomeStarter::everyday);
    flow.go(Step::permissions);
    flow.choose(BarWelcomeStarter::developer);
    EXPECT_EQ(flow.step, Step::modules);
    EXPECT_EQ(flow.starter(), BarWelcomeStarter::developer);
    flow.toggle(devServers);
    EXPECT_EQ(flow.starter(), std::nullopt);
}

TEST(BarWelcomeFlow, ListsModulesByGroupAndCountsThePicks)
{
    auto flow = defaultFlow(lacking(&BarModuleAvailability::hasBattery));
    // Battery is left out of the total as well as of its group. The counts by group cover the
    // picks, not all the modules offered.
    EXPECT_EQ(flow.availableModules().size(), 33u);
    EXPECT_EQ(flow.modules(BarModuleGroup::developer),
        (std::vector { aiUsage, git, devServers, docker }));
    EXPECT_EQ(flow.modules(BarModuleGroup::system).front(), overview);
    EXPECT_EQ(std::ranges::count(flow.modules(BarModuleGroup::system), battery), 0);
    EXPECT_EQ(flow.pickedCount(BarModuleGroup::system), 3u);
    EXPECT_EQ(flow.pickedCount(BarModuleGroup::developer), 0u);
}

TEST(BarWelcomeFlow, ResultConfigsFollowTheLookInTheUsersOrder)
{
    auto settings = settingsWithOn({ cpu, calendar, battery, wifi });
    settings.move(calendar, 0);
    auto flow = BarWelcomeFlow(settings, lacking(&BarModuleAvailability::hasBattery));
    flow.look = BarWelcomeLook::labelled;
    // Inserted directly, past the check that toggling makes. The result still leaves the battery
    // out, because availability is applied again there.
    flow.picked.insert(battery);
    // The order is that of the settings, where calendar was moved to the front. The look reaches
    // just cpu here: calendar and wifi don't follow it and keep their own styles.
    EXPECT_EQ(flow.resultConfigs(),
        (std::vector { BarModuleConfig(calendar, true, BarItemStyle::value),
            BarModuleConfig(cpu, true, BarItemStyle::labelled),
            BarModuleConfig(wifi, true, BarItemStyle::glyph) }));
    // The configuration of a module can be asked for even when it isn't picked, and it follows the
    // look too.
    EXPECT_EQ(flow.config(memory), BarModuleConfig(memory, true, BarItemStyle::labelled));

    // The flow takes its first look from the settings: cpu is the one module shown here that can
    // be labelled, so its style alone decides. Choosing symbols then takes cpu back to value and
    // graph.
    settings.setStyle(BarItemStyle::labelled, cpu);
    flow = BarWelcomeFlow(settings, lacking(&BarModuleAvailability::hasBattery));
    EXPECT_EQ(flow.look, BarWelcomeLook::labelled);
    flow.look = BarWelcomeLook::symbols;
    EXPECT_EQ(flow.resultConfigs().at(1), BarModuleConfig(cpu, true, BarItemStyle::valueAndGraph));
    EXPECT_EQ(flow.config(cpu), BarModuleConfig(cpu, true, BarItemStyle::valueAndGraph));
    EXPECT_EQ(flow.config(wifi), BarModuleConfig(wifi, true, BarItemStyle::glyph));
}

TEST(BarWelcomeFlow, ApplyingWritesOnlyAFinishedFlow)
{
    auto settings = settingsWithOn({ cpu, memory, disk });
    settings.move(disk, 0);
    auto flow = BarWelcomeFlow(settings, BarModuleAvailability::all());
    flow.toggle(memory);
    flow.toggle(git);
    flow.look = BarWelcomeLook::labelled;
    // Before the last step, applying returns the settings unchanged, whatever was picked or
    // restyled in the flow.
    EXPECT_EQ(flow.apply(settings), settings);

    flow.go(Step::done);
    const auto applied = flow.apply(settings);
    EXPECT_TRUE(applied.welcomeFinished);
    // Applying turns modules on or off without moving them, so disk stays in front of cpu.
    EXPECT_EQ(ids(applied.modules), ids(settings.modules));
    EXPECT_EQ(ids(applied.shownModules(BarModuleAvailability::all())),
        (std::vector { disk, cpu, git }));
    EXPECT_EQ(applied.style(git), BarItemStyle::labelled);
    // Memory was taken out of the picks and is no longer shown, but it still gets the look.
    // Overview can't be labelled and keeps its glyph.
    EXPECT_EQ(applied.style(memory), BarItemStyle::labelled);
    EXPECT_EQ(applied.style(overview), BarItemStyle::glyph);
}

TEST(BarWelcomeLook, TheSettingsLookIsLabelledOnlyWhenEveryLabellableShownModuleIs)
{
    const auto all = BarModuleAvailability::all();
    // Neither module can carry a label, so there is nothing to judge by and the answer is symbols,
    // not labelled.
    EXPECT_EQ(welcomeLook(settingsWithOn({ overview, calendar }), all), BarWelcomeLook::symbols);
    auto settings = settingsWithOn({ overview, cpu, memory });
    settings.setStyle(BarItemStyle::labelled, cpu);
    // Overview doesn't count, but memory does, and one module without a label is enough for
    // symbols.
    EXPECT_EQ(welcomeLook(settings, all), BarWelcomeLook::symbols);
    settings.setStyle(BarItemStyle::labelled, memory);
    EXPECT_EQ(welcomeLook(settings, all), BarWelcomeLook::labelled);
    // A hidden battery does not count.
    settings.setOn(battery, true);
    EXPECT_EQ(welcomeLook(settings, lacking(&BarModuleAvailability::hasBattery)),
        BarWelcomeLook::labelled);
    // The same settings give another look once the battery is available, because it is then shown
    // without its label.
    EXPECT_EQ(welcomeLook(settings, all), BarWelcomeLook::symbols);
    EXPECT_EQ(title(BarWelcomeLook::labelled), "Labelled");
}

// Modules that can't be labelled stay at their default style. Going back to symbols resets the
// labelled ones but keeps a graph the user chose, so the result equals fresh settings with that
// one change.
TEST(BarWelcomeLook, ApplyingALookRestylesEveryModuleThatCanFollowIt)
{
    BarSettings settings;
    applyWelcomeLook(settings, BarWelcomeLook::labelled);
    for (const auto &module : settings.modules) {
        const auto offers = info(module.id).offers(BarItemStyle::labelled);
        EXPECT_EQ(module.style, offers ? BarItemStyle::labelled : info(module.id).defaultStyle())
            << toString(module.id);
    }
    settings.setStyle(BarItemStyle::graph, overview);
    applyWelcomeLook(settings, BarWelcomeLook::symbols);
    auto expected = BarSettings();
    expected.setStyle(BarItemStyle::graph, overview);
    EXPECT_EQ(settings, expected);
}

} // namespace
