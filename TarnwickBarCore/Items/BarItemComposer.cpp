/*
 * Builds the content of one status item by handing the module's config to the code that knows that
 * module, then marks whether its data is stale. compose is the way in: moduleContent picks the
 * builder by id, and compose sets the stale flag on what comes back. Nothing is kept between
 * calls; all data arrives in the Context.
 */
#include <TarnwickBarCore/Items/BarItemComposer.h>

#include <TarnwickBarCore/Everyday/BarEverydayItems.h>
#include <TarnwickBarCore/Feeds/BarAIUsagePresenter.h>
#include <TarnwickBarCore/Feeds/BarDevServersPresenter.h>
#include <TarnwickBarCore/Feeds/BarFamilyItems.h>
#include <TarnwickBarCore/Feeds/BarGitPresenter.h>
#include <TarnwickBarCore/System/BarDemand.h>
#include <TarnwickBarCore/System/BarNetworkItems.h>
#include <TarnwickBarCore/System/BarSystemItems.h>
#include <TarnwickBarCore/System/BarWiFiModule.h>

namespace tarnwick::BarItemComposer {

namespace {

// The switch has no default, so that the compiler can point out a module added without a case.
// Related modules share a builder, which gets the id to tell them apart.
BarItemContent moduleContent(const BarModuleConfig &config, const Context &context)
{
    const auto style = config.style;
    switch (config.id) {
    case BarModuleID::overview:
    case BarModuleID::cpu:
    case BarModuleID::memory:
    case BarModuleID::disk:
    case BarModuleID::network:
    case BarModuleID::battery:
    case BarModuleID::gpu:
    case BarModuleID::sensors:
        return systemItem(config.id, style, context);
    case BarModuleID::ping:
        return BarPingModule::content(config.id, style, context);
    case BarModuleID::vpn:
        // The style isn't passed on, so this item's content doesn't depend on it.
        return BarVPNModule::content(config.id, context);
    case BarModuleID::uptime:
        return BarUptimeModule::content(config.id, style, context);
    case BarModuleID::aiUsage:
        return BarAIUsageModule::content(config.id, style, context);
    case BarModuleID::git:
        return BarGitModule::content(config.id, style, context);
    case BarModuleID::devServers:
        return BarDevServersModule::content(config.id, style, context);
    case BarModuleID::docker:
        return BarDockerModule::content(config.id, style, context);
    case BarModuleID::calendar:
    case BarModuleID::clocks:
    case BarModuleID::timers:
    case BarModuleID::keepAwake:
    case BarModuleID::nowPlaying:
        return familyItem(config.id, style, context);
    case BarModuleID::deviceBatteries:
    case BarModuleID::eject:
    case BarModuleID::appearance:
    case BarModuleID::date:
    case BarModuleID::weather:
    case BarModuleID::sunMoon:
    case BarModuleID::notes:
    case BarModuleID::todos:
    case BarModuleID::reminders:
    case BarModuleID::countdown:
    case BarModuleID::stopwatch:
    case BarModuleID::shelf:
    case BarModuleID::colours:
        return BarEverydayItems::content(config.id, style, context);
    case BarModuleID::wifi:
        return BarWiFiModule::content(config.id, style, context);
    }
    // Every module has its case above (the compiler checks); only a value outside the
    // enumeration gets here.
    return symbolFallback(config.id);
}

} // namespace

BarItemContent compose(const BarModuleConfig &config, const Context &context)
{
    BarItemContent content = moduleContent(config, context);
    // Set here for all modules, after the content is built, so a value set by a builder is
    // overwritten. The item is stale as soon as one of the parts it samples under these options is
    // among the snapshot's stale ones; stale parts it doesn't use have no effect.
    content.stale = !BarSamplingPolicy::parts(config, context.options).isDisjoint(context.snapshot.stale);
    return content;
}

} // namespace tarnwick::BarItemComposer
