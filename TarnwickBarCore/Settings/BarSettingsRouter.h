#pragma once

#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick {

// The fixed pages of the settings window, in the order they are listed everywhere.
enum class BarSettingsSection {
    general,
    modules,
    privacy,
    about,
};

template<>
struct BarEnumerationTexts<BarSettingsSection>
{
    static constexpr std::array<std::string_view, 4> texts { "general", "modules", "privacy",
        "about" };
};

// How a section is shown in the sidebar and the page bar.
struct BarSettingsSectionLook
{
    std::string_view title;
    std::string_view symbol;
    // 0xRRGGBB, opaque sRGB.
    std::uint32_t color;
};

BarSettingsSectionLook look(BarSettingsSection section);

// What the detail column shows: a section's page or one module's settings page.
using BarSettingsPage = std::variant<BarSettingsSection, BarModuleID>;

// The page bar's title: the section's title, or the module's catalogue title.
std::string title(const BarSettingsPage &page);

// The page on show, the sidebar's search text and a browser-like history. Lives for the whole
// run, so all three survive closing the window. Main thread only.
class BarSettingsRouter
{
public:
    static constexpr std::size_t historyLimit = 40;

    static BarSettingsRouter &shared();

    BarSettingsRouter() = default;
    BarSettingsRouter(const BarSettingsRouter &) = delete;
    BarSettingsRouter &operator=(const BarSettingsRouter &) = delete;

    const BarSettingsPage &page() const { return m_page.value(); }
    const std::string &search() const { return m_search.value(); }
    // Oldest first.
    const std::vector<BarSettingsPage> &back() const { return m_back; }
    const std::vector<BarSettingsPage> &forward() const { return m_forward; }

    void go(const BarSettingsPage &page);
    void goBack();
    void goForward();
    void setSearch(std::string search);

    // The lists change only together with the page, so page subscribers see them current.
    [[nodiscard]] Subscription subscribeToPage(Published<BarSettingsPage>::Handler handler);
    [[nodiscard]] Subscription subscribeToSearch(Published<std::string>::Handler handler);

private:
    Published<BarSettingsPage> m_page { BarSettingsSection::general };
    Published<std::string> m_search;
    std::vector<BarSettingsPage> m_back;
    std::vector<BarSettingsPage> m_forward;
};

} // namespace tarnwick
