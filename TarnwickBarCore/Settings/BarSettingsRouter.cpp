/*
 * Keeps the settings window's navigation as two stacks around the current page, and gives sections
 * and pages their titles. Going to a new page stores the old one and drops the forward stack,
 * while going back or forward carries pages from one stack to the other. The stacks are updated
 * before the page is set, so its subscribers find them current.
 */
#include <TarnwickBarCore/Settings/BarSettingsRouter.h>

namespace tarnwick {

BarSettingsSectionLook look(BarSettingsSection section)
{
    switch (section) {
    case BarSettingsSection::general:
        return { "General", "slider.horizontal.3", 0x8E8E93 };
    case BarSettingsSection::modules:
        return { "Modules", "square.grid.2x2", 0x0A6CF0 };
    case BarSettingsSection::privacy:
        return { "Privacy", "hand.raised.fill", 0x5E5CE6 };
    case BarSettingsSection::about:
        return { "About", "info", 0x8E8E93 };
    }
    return { "General", "slider.horizontal.3", 0x8E8E93 };
}

std::string title(const BarSettingsPage &page)
{
    if (const auto *section = std::get_if<BarSettingsSection>(&page))
        return std::string(look(*section).title);
    return BarModuleInfo(std::get<BarModuleID>(page)).title;
}

BarSettingsRouter &BarSettingsRouter::shared()
{
    static BarSettingsRouter router;
    return router;
}

void BarSettingsRouter::go(const BarSettingsPage &page)
{
    if (page == m_page.value())
        return;
    // At the limit of 40 this erases the oldest entry and leaves 39, so the push below brings the
    // list back to 40.
    if (m_back.size() >= historyLimit)
        m_back.erase(m_back.begin(), m_back.end() - (historyLimit - 1));
    m_back.push_back(m_page.value());
    m_forward.clear();
    m_page.set(page);
}

void BarSettingsRouter::goBack()
{
    if (m_back.empty())
        return;
    auto previous = m_back.back();
    m_back.pop_back();
    m_forward.push_back(m_page.value());
    m_page.set(std::move(previous));
}

void BarSettingsRouter::goForward()
{
    if (m_forward.empty())
        return;
    auto next = m_forward.back();
    m_forward.pop_back();
    // No trimming is needed: goBack and goForward keep the combined length of both lists, and go
    // bounds it.
    m_back.push_back(m_page.value());
    m_page.set(std::move(next));
}

// Compared here rather than through setIfChanged, whose by-value copy GCC 12 -O3 falsely
// reports as maybe used uninitialised.
void BarSettingsRouter::setSearch(std::string search)
{
    if (search != m_search.value())
        m_search.set(std::move(search));
}

Subscription BarSettingsRouter::subscribeToPage(Published<BarSettingsPage>::Handler handler)
{
    return m_page.subscribe(std::move(handler));
}

Subscription BarSettingsRouter::subscribeToSearch(Published<std::string>::Handler handler)
{
    return m_search.subscribe(std::move(handler));
}

} // namespace tarnwick
