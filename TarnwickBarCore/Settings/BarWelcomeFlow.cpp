/*
 * Carries the rules of the first-run flow: which steps there are, which modules are picked, and
 * how the outcome is written into the settings. A flow starts from the modules the settings show,
 * and toggle and choose then change the picked set. The step list is worked out afresh from that
 * set, since the permissions step exists only while a picked module needs a permission. Both of
 * those methods therefore finish with keepStepValid. Styles are derived from the look when asked
 * for, and apply hands back changed settings only at the done step.
 */
#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>

#include <algorithm>

namespace tarnwick {

namespace {

struct StarterFacts
{
    std::string_view title;
    std::string_view symbol;
    std::uint32_t color;
};

// By BarWelcomeStarter, in case order.
constexpr std::array<StarterFacts, caseCount<BarWelcomeStarter>> starterFacts { {
    { "Essentials", "gauge.with.dots.needle.67percent", 0x2F7DE1 },
    { "Developer", "chevron.left.forwardslash.chevron.right", 0xAB4ABA },
    { "Everyday", "sun.max", 0xF76B15 },
} };

// The enum value is the index into starterFacts, so a new starter needs its row at the same
// position as its case.
const StarterFacts &factsOf(BarWelcomeStarter starter)
{
    return starterFacts[static_cast<std::size_t>(starter)];
}

// The starter's set before the availability filter.
std::set<BarModuleID> starterSet(BarWelcomeStarter starter,
    const BarModuleAvailability &availability)
{
    using enum BarModuleID;
    // The everyday set has four modules either way, with date taking the place of weather when
    // hasWeatherKit is false.
    switch (starter) {
    case BarWelcomeStarter::essentials:
        return { overview, cpu, memory, battery };
    case BarWelcomeStarter::developer:
        return { cpu, memory, aiUsage, git, devServers };
    case BarWelcomeStarter::everyday:
        return { calendar, timers, nowPlaying, availability.hasWeatherKit ? weather : date };
    }
    return {};
}

// Gives one entry the style the look asks for, through the settings' own style rule.
void restyle(BarSettings &settings, BarModuleConfig entry, BarWelcomeLook look)
{
    // The entry is a copy, so its id and style stay as they were while setStyle changes the
    // settings it came from.
    const auto target = style(look, entry.id, entry.style);
    if (target != entry.style)
        settings.setStyle(target, entry.id);
}

std::set<BarModuleID> asSet(const std::vector<BarModuleID> &ids)
{
    return { ids.begin(), ids.end() };
}

} // namespace

std::string_view name(BarWelcomeStep step)
{
    return toString(step);
}

bool canGoBack(BarWelcomeStep step)
{
    return step != BarWelcomeStep::hello;
}

bool isDone(BarWelcomeStep step)
{
    return step == BarWelcomeStep::done;
}

std::string_view title(BarWelcomeLook look)
{
    return look == BarWelcomeLook::labelled ? "Labelled" : "Symbols";
}

// Labelled overrides any current style where the module offers it. Symbols touches only labelled
// modules, sending them to their default style, so a module already in another style keeps it.
BarItemStyle style(BarWelcomeLook look, BarModuleID id, BarItemStyle current)
{
    switch (look) {
    case BarWelcomeLook::labelled:
        return info(id).offers(BarItemStyle::labelled) ? BarItemStyle::labelled : current;
    case BarWelcomeLook::symbols:
        return current == BarItemStyle::labelled ? info(id).defaultStyle() : current;
    }
    return current;
}

std::string_view title(BarWelcomeStarter starter)
{
    return factsOf(starter).title;
}

std::string_view symbol(BarWelcomeStarter starter)
{
    return factsOf(starter).symbol;
}

std::uint32_t color(BarWelcomeStarter starter)
{
    return factsOf(starter).color;
}

std::vector<BarModuleID> modules(BarWelcomeStarter starter,
    const BarModuleAvailability &availability)
{
    const auto set = starterSet(starter, availability);
    std::vector<BarModuleID> ids;
    for (const auto id : allCases<BarModuleID>()) {
        if (set.contains(id) && availability.isAvailable(id))
            ids.push_back(id);
    }
    return ids;
}

// Modules that do not offer the labelled style have no say. One that offers it but uses another
// style settles the answer at once, and with none offering it the answer is symbols.
BarWelcomeLook welcomeLook(const BarSettings &settings, const BarModuleAvailability &availability)
{
    bool anyLabellable = false;
    for (const auto &module : settings.shownModules(availability)) {
        if (!info(module.id).offers(BarItemStyle::labelled))
            continue;
        if (module.style != BarItemStyle::labelled)
            return BarWelcomeLook::symbols;
        anyLabellable = true;
    }
    return anyLabellable ? BarWelcomeLook::labelled : BarWelcomeLook::symbols;
}

void applyWelcomeLook(BarSettings &settings, BarWelcomeLook look)
{
    for (std::size_t index = 0; index < settings.modules.size(); ++index)
        restyle(settings, settings.modules[index], look);
}

// The look is initialised before the availability member because it is declared first. That works
// because the name here means the constructor's parameter, not the member.
BarWelcomeFlow::BarWelcomeFlow(const BarSettings &settings,
    const BarModuleAvailability &availability)
    : look(welcomeLook(settings, availability))
    , availability(availability)
    , configs(settings.modules)
{
    for (const auto &module : settings.shownModules(availability))
        picked.insert(module.id);
}

std::vector<BarWelcomeStep> BarWelcomeFlow::steps() const
{
    std::vector<BarWelcomeStep> steps { BarWelcomeStep::hello, BarWelcomeStep::modules };
    // Three steps without a needed permission, four with one. The list must stay in enum order,
    // because advance and back take the nearest later or earlier entry in it.
    if (!permissions().empty())
        steps.push_back(BarWelcomeStep::permissions);
    steps.push_back(BarWelcomeStep::done);
    return steps;
}

std::size_t BarWelcomeFlow::stepIndex() const
{
    const auto all = steps();
    const auto found = std::ranges::find(all, step);
    return found == all.end() ? 0 : static_cast<std::size_t>(found - all.begin());
}

std::vector<BarPermission> BarWelcomeFlow::permissions() const
{
    std::vector<BarPermission> needed;
    // Several picked modules may share a permission, so each is listed once, at the place of the
    // first module that needs it in the set's order.
    for (const auto id : picked) {
        const auto permission = info(id).permission;
        if (permission && std::ranges::find(needed, *permission) == needed.end())
            needed.push_back(*permission);
    }
    return needed;
}

std::vector<BarModuleID> BarWelcomeFlow::availableModules() const
{
    std::vector<BarModuleID> ids;
    for (const auto id : allCases<BarModuleID>()) {
        if (availability.isAvailable(id))
            ids.push_back(id);
    }
    return ids;
}

std::vector<BarModuleID> BarWelcomeFlow::modules(BarModuleGroup group) const
{
    auto ids = availableModules();
    std::erase_if(ids, [&](BarModuleID id) { return info(id).group != group; });
    return ids;
}

std::size_t BarWelcomeFlow::pickedCount(BarModuleGroup group) const
{
    return static_cast<std::size_t>(
        std::ranges::count_if(modules(group), [&](BarModuleID id) { return picked.contains(id); }));
}

std::optional<BarWelcomeStarter> BarWelcomeFlow::starter() const
{
    for (const auto candidate : allCases<BarWelcomeStarter>()) {
        // The namespace is spelled out because the member function modules hides the free one.
        // Comparing sets ignores order, and one extra or missing module is enough for no match.
        if (asSet(tarnwick::modules(candidate, availability)) == picked)
            return candidate;
    }
    return std::nullopt;
}

// Works for a module that is not picked too. One without an entry in configs starts from its
// default style before the look is applied.
BarModuleConfig BarWelcomeFlow::config(BarModuleID id) const
{
    const auto entry = std::ranges::find(configs, id, &BarModuleConfig::id);
    const auto current = entry != configs.end() ? entry->style : info(id).defaultStyle();
    return BarModuleConfig(id, true, style(look, id, current));
}

// Follows the order of configs rather than that of picked. The stored styles are not overwritten,
// so changing the look and back gives the earlier styles again.
std::vector<BarModuleConfig> BarWelcomeFlow::resultConfigs() const
{
    std::vector<BarModuleConfig> result;
    for (const auto &entry : configs) {
        if (picked.contains(entry.id) && availability.isAvailable(entry.id))
            result.emplace_back(entry.id, true, style(look, entry.id, entry.style));
    }
    return result;
}

void BarWelcomeFlow::toggle(BarModuleID id)
{
    if (!availability.isAvailable(id))
        return;
    // The erase reports how many it removed: 1 means the module was picked and is now off, 0 means
    // it was not and gets inserted.
    if (!picked.erase(id))
        picked.insert(id);
    keepStepValid();
}

void BarWelcomeFlow::choose(BarWelcomeStarter chosen)
{
    picked = asSet(tarnwick::modules(chosen, availability));
    keepStepValid();
}

std::optional<BarWelcomeStep> BarWelcomeFlow::advance()
{
    // An empty pick holds the flow on the modules step. The unchanged step is returned, since an
    // empty result would tell the caller that the flow has no next step.
    if (step == BarWelcomeStep::modules && picked.empty())
        return step;
    const auto all = steps();
    // Searching for the first later step, rather than adding one, skips what is absent: without
    // permissions, modules leads straight to done.
    const auto next = std::ranges::find_if(all, [&](BarWelcomeStep candidate) {
        return candidate > step;
    });
    if (next == all.end())
        return std::nullopt;
    step = *next;
    forward = true;
    return step;
}

void BarWelcomeFlow::back()
{
    const auto all = steps();
    // The reverse search finds the nearest earlier step. On hello there is none, and both step and
    // forward stay as they are.
    const auto previous = std::ranges::find_if(all.rbegin(), all.rend(),
        [&](BarWelcomeStep candidate) { return candidate < step; });
    if (previous == all.rend())
        return;
    step = *previous;
    forward = false;
}

void BarWelcomeFlow::go(BarWelcomeStep to)
{
    const auto all = steps();
    if (to == step || std::ranges::find(all, to) == all.end())
        return;
    // The direction compares against the old step, so it has to be set before step changes.
    forward = to > step;
    step = to;
}

BarSettings BarWelcomeFlow::apply(const BarSettings &settings) const
{
    if (!isDone(step))
        return settings;
    auto result = settings;
    // The loop reads the settings passed in and writes to the copy, so the list being walked does
    // not change. Each entry is switched on or off by the pick, and restyled even when it is off.
    for (const auto &entry : settings.modules) {
        result.setOn(entry.id, picked.contains(entry.id));
        restyle(result, entry, look);
    }
    result.welcomeFinished = true;
    return result;
}

// Only permissions can drop out of the list, as steps always includes the other three. If the last
// module needing a permission is toggled off on that step, the flow falls back to modules. The
// forward flag is left alone.
void BarWelcomeFlow::keepStepValid()
{
    const auto all = steps();
    if (std::ranges::find(all, step) != all.end())
        return;
    const auto previous = std::ranges::find_if(all.rbegin(), all.rend(),
        [&](BarWelcomeStep candidate) { return candidate < step; });
    step = previous != all.rend() ? *previous : BarWelcomeStep::hello;
}

} // namespace tarnwick
