#pragma once

#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarSettings.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace tarnwick {

// The steps of the first-run flow; they compare by this order.
enum class BarWelcomeStep {
    hello,
    modules,
    permissions,
    done,
};

template<>
struct BarEnumerationTexts<BarWelcomeStep>
{
    static constexpr std::array<std::string_view, 4> texts { "hello", "modules", "permissions",
        "done" };
};

std::string_view name(BarWelcomeStep step);
bool canGoBack(BarWelcomeStep step);
bool isDone(BarWelcomeStep step);

// How the items look: without the labelled style, or labelled wherever a module offers it.
enum class BarWelcomeLook {
    symbols,
    labelled,
};

template<>
struct BarEnumerationTexts<BarWelcomeLook>
{
    static constexpr std::array<std::string_view, 2> texts { "symbols", "labelled" };
};

std::string_view title(BarWelcomeLook look);
// The style a module in the given current style gets under the look.
BarItemStyle style(BarWelcomeLook look, BarModuleID id, BarItemStyle current);

enum class BarWelcomeStarter {
    essentials,
    developer,
    everyday,
};

template<>
struct BarEnumerationTexts<BarWelcomeStarter>
{
    static constexpr std::array<std::string_view, 3> texts { "essentials", "developer",
        "everyday" };
};

std::string_view title(BarWelcomeStarter starter);
std::string_view symbol(BarWelcomeStarter starter);
std::uint32_t color(BarWelcomeStarter starter);
// The starter's modules that are available, in catalogue order.
std::vector<BarModuleID> modules(BarWelcomeStarter starter,
    const BarModuleAvailability &availability);

// The look the settings have: labelled when every shown module that offers the labelled style
// uses it, and at least one does.
BarWelcomeLook welcomeLook(const BarSettings &settings, const BarModuleAvailability &availability);
// Restyles every module, shown or not, to fit the look.
void applyWelcomeLook(BarSettings &settings, BarWelcomeLook look);

// The model of the first-run window: a value the window controller replaces on every change.
struct BarWelcomeFlow
{
    BarWelcomeFlow(const BarSettings &settings, const BarModuleAvailability &availability);

    BarWelcomeStep step = BarWelcomeStep::hello;
    // Whether the last step change went forward.
    bool forward = true;
    std::set<BarModuleID> picked;
    BarWelcomeLook look;
    BarModuleAvailability availability;
    // The settings' module list when the flow was made, kept for its styles and order.
    std::vector<BarModuleConfig> configs;

    std::vector<BarWelcomeStep> steps() const;
    std::size_t stepIndex() const;
    std::vector<BarPermission> permissions() const;
    std::vector<BarModuleID> availableModules() const;
    std::vector<BarModuleID> modules(BarModuleGroup group) const;
    std::size_t pickedCount(BarModuleGroup group) const;
    // The starter whose modules are exactly the picked ones.
    std::optional<BarWelcomeStarter> starter() const;
    // The config a module would have once picked.
    BarModuleConfig config(BarModuleID id) const;
    // The items the menu bar would show.
    std::vector<BarModuleConfig> resultConfigs() const;

    void toggle(BarModuleID id);
    void choose(BarWelcomeStarter chosen);
    // The step now shown, or nothing when there is no next step.
    std::optional<BarWelcomeStep> advance();
    void back();
    void go(BarWelcomeStep to);

    // The settings with the flow's result folded in once the flow is done; unchanged before.
    BarSettings apply(const BarSettings &settings) const;

    friend bool operator==(const BarWelcomeFlow &, const BarWelcomeFlow &) = default;

private:
    void keepStepValid();
};

} // namespace tarnwick
