#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QGridLayout;

namespace tarnwick {

class BarButton;
class BarModuleRegistry;

// The timers page's grid of ten durations: a chosen one is prominent, and pressing a button adds
// or removes it from the settings' presets, one to six of them.
class BarTimerPresets : public QWidget
{
public:
    static constexpr double groupPadding = 14;
    static constexpr int gridSpacing = 8;
    static constexpr int gridPadding = 12;
    static constexpr int minimumColumnWidth = 10;

    explicit BarTimerPresets(std::shared_ptr<BarModuleRegistry> registry, QWidget *parent = nullptr);

    // The button for a number of minutes; nullptr when it is none of the choices.
    BarButton *button(std::int64_t minutes) const;
    void toggle(std::int64_t minutes);

private:
    void rebuildGrid();

    std::shared_ptr<BarModuleRegistry> m_registry;
    QGridLayout *m_grid;
    std::vector<BarButton *> m_buttons;
    std::vector<std::int64_t> m_shownPresets;
    Subscription m_settings;
};

} // namespace tarnwick
