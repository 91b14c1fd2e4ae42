/*
 * Runs the first-run welcome by holding its flow and related choices as published values that
 * views observe. Actions copy the flow, change the copy and set it back, so subscribers receive a
 * complete new value. The settings are written through applyFlow(), reached from next() and
 * close() only when the step is done. reset() must run before the window shows, as it replaces the
 * placeholder flow made by the constructor.
 */
#include <TarnwickBar/Welcome/BarWelcome.h>

#include <TarnwickBarCore/Items/BarSampleFigures.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr std::string_view emptyListCity = "Tokyo, Japan";

// A group that is not listed counts as the first.
std::size_t groupIndex(BarModuleGroup group)
{
    const auto &order = BarWelcome::groupOrder;
    const auto found = std::ranges::find(order, group);
    return found == order.end() ? 0 : static_cast<std::size_t>(found - order.begin());
}

} // namespace

std::shared_ptr<BarWelcome> BarWelcome::make(Services services)
{
    return std::make_shared<BarWelcome>(std::move(services));
}

BarWelcome::BarWelcome(Services services)
    : m_services(std::move(services))
    , m_flow(BarWelcomeFlow(BarSettings(), BarModuleAvailability::all()))
{
}

// The conditions are tested when the delay ends, not when it starts, so a welcome opened or
// finished meanwhile is respected. The weak pointer lets the object go away during the wait.
void BarWelcome::showAfterLaunch()
{
    Queue::main().asyncAfter(launchDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->m_isShowing.value() || self->registry().settings().welcomeFinished)
            return;
        self->reset();
        self->m_services.showWindow();
    });
}

void BarWelcome::reset()
{
    const BarModuleRegistry &current = registry();
    const bool finished = current.settings().welcomeFinished;
    m_flow.set(BarWelcomeFlow(current.settings(), current.availability()));
    // A first run starts with the switch on; a welcome shown again starts from the real state.
    m_opensAtLogin.set(m_services.loginItemEnabled() || !finished);
    m_tab.set(BarModuleGroup::system);
    m_lastAdded.set(std::nullopt);
    m_isShowing.set(true);
    m_services.refreshDesktopPicture();
}

void BarWelcome::next()
{
    advance();
    if (m_flow.value().step == BarWelcomeStep::done)
        applyFlow();
}

// The flow reports false when there is no further step, and that closes the welcome.
void BarWelcome::advance()
{
    BarWelcomeFlow flow = m_flow.value();
    if (!flow.advance()) {
        close();
        return;
    }
    m_flow.set(std::move(flow));
}

void BarWelcome::back()
{
    BarWelcomeFlow flow = m_flow.value();
    flow.back();
    m_flow.set(std::move(flow));
}

void BarWelcome::toggle(BarModuleID id)
{
    BarWelcomeFlow flow = m_flow.value();
    flow.toggle(id);
    const bool picked = flow.picked.contains(id);
    m_flow.set(std::move(flow));
    // Only the module added last is remembered: removing it clears the value, removing another
    // leaves it.
    if (picked)
        m_lastAdded.set(id);
    else if (m_lastAdded.value() == id)
        m_lastAdded.set(std::nullopt);
}

void BarWelcome::chooseStarter(BarWelcomeStarter starter)
{
    BarWelcomeFlow flow = m_flow.value();
    flow.choose(starter);
    m_flow.set(std::move(flow));
    m_lastAdded.set(std::nullopt);
}

void BarWelcome::chooseLook(BarWelcomeLook look)
{
    BarWelcomeFlow flow = m_flow.value();
    flow.look = look;
    m_flow.set(std::move(flow));
}

void BarWelcome::selectTab(BarModuleGroup group)
{
    if (group == m_tab.value())
        return;
    // Set before the tab, so that whoever reacts to the tab change finds the right direction. From
    // system (0) to family (2) is forward; from everyday (3) to developer (1) is not.
    m_tabForward.set(groupIndex(m_tab.value()) < groupIndex(group));
    m_tab.set(group);
}

// Leaving before the done step changes neither the settings nor the login item. At done, the login
// item is touched only if the wish differs from its present state.
void BarWelcome::close()
{
    if (m_flow.value().step == BarWelcomeStep::done) {
        applyFlow();
        const bool wanted = m_opensAtLogin.value();
        if (wanted != m_services.loginItemEnabled())
            m_services.setOpensAtLogin(wanted);
    }
    m_isShowing.set(false);
    m_services.closeWindow();
}

BarItemComposer::Context BarWelcome::previewContext(Date now)
{
    const BarSettings &settings = registry().settings();
    if (settings.welcomeFinished)
        return m_services.liveContext(now);
    return sampleContext(now, settings, m_services.everydayDemo(now));
}

BarItemComposer::Context BarWelcome::sampleContext(
    Date now, const BarSettings &settings, const BarEverydayState &everyday)
{
    BarItemComposer::Context context;
    context.snapshot = BarSampleFigures::snapshot();
    context.options = settings.options;
    if (context.options.cityIDs.empty())
        context.options.cityIDs = { std::string(emptyListCity) };
    context.temperatureUnit = settings.temperatureUnit;
    context.family = BarSampleFigures::familyState(now);
    // The calendar item then shows the next event rather than one under way.
    std::erase_if(context.family.events,
        [now](const AgendaEvent &event) { return event.start <= now && event.end > now; });
    context.dev = BarSampleFigures::devState(now);
    context.everyday = everyday;
    context.now = now;
    return context;
}

void BarWelcome::applyFlow()
{
    const BarWelcomeFlow &flow = m_flow.value();
    // The flow is applied to the settings the registry holds at that moment, not to those read in
    // reset().
    registry().update([&flow](BarSettings &settings) { settings = flow.apply(settings); });
}

} // namespace tarnwick
