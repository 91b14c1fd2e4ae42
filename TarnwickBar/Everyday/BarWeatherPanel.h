#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Everyday/BarWeatherEngine.h>
#include <TarnwickBarCore/Panels/BarWeatherPanelModel.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarEveryday;
class BarPanel;
struct BarEverydayViewContext;

// The weather panel: redrawn from the hub's state at every publication; it fetches nothing.
class BarWeatherPanel final : public BarModulePanelView
{
public:
    struct Services
    {
        std::function<Date()> now;
        std::function<BarTemperatureUnit()> temperatureUnit;
        // The settings page of the weather module, where a city can be chosen.
        std::function<void()> openSettings;
        std::function<void(const std::string &url)> openURL;
    };

    BarWeatherPanel(std::shared_ptr<BarEveryday> everyday, Services services, bool interactive,
        QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarWeatherPanelModel &model() const { return m_model; }
    void reevaluate() override;
    // What "Choose a City…" and "Legal" do: nothing unless interactive.
    void chooseCity() const;
    void openLegal() const;

private:
    std::vector<QWidget *> reportContent(const BarWeatherPanelModel::Report &report);
    QWidget *messageContent(const BarWeatherPanelModel::Message &message);

    std::shared_ptr<BarEveryday> m_everyday;
    Services m_services;
    bool m_interactive;
    BarWeatherPanelModel m_model;
    BarPanel *m_panel;
    bool m_built = false;
};

} // namespace tarnwick
