/*
 * Turns panel controls into calls on injected callbacks, all routed through closeThen, and
 * supplies the getters for the shared feeds.
 */
#include <TarnwickBar/Panels/BarPanelContext.h>

#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>

#include <utility>

namespace tarnwick {

BarPanelFeeds BarPanelFeeds::shared()
{
    return { [] { return BarGitFeed::shared(); }, [] { return BarAIUsageFeed::shared(); } };
}

BarPanelActions::BarPanelActions(Services services)
    : m_services(std::move(services))
{
}

void BarPanelActions::closeThen(const std::function<void()> &then) const
{
    // Calling an empty std::function throws, so both steps are checked.
    if (m_services.closePanel)
        m_services.closePanel();
    if (then)
        then();
}

void BarPanelActions::openSettings(BarModuleID module) const
{
    // Capturing by reference holds because closeThen runs the callback before it returns.
    closeThen([&] {
        if (m_services.showSettings)
            m_services.showSettings(module);
    });
}

void BarPanelActions::openReminders() const
{
    closeThen([&] {
        // A missing callback and no program found both give nullopt, so nothing opens.
        const auto program = m_services.taskProgram ? m_services.taskProgram() : std::nullopt;
        if (program && m_services.openApplication)
            m_services.openApplication(program->identifier);
    });
}

void BarPanelActions::openCalendar() const
{
    // May be empty; closeThen checks it.
    closeThen(m_services.openCalendarApp);
}

void BarPanelActions::openCalendarPrivacy() const
{
    closeThen(m_services.openCalendarPrivacy);
}

} // namespace tarnwick
