#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Panels/BarSunMoonPanelModel.h>
#include <TarnwickKit/Day/SolarDay.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Date.h>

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

// The sun and moon panel: redrawn at each publication of the hub, with the time of drawing.
class BarSunMoonPanel final : public BarModulePanelView
{
public:
    static constexpr double lineHeight = 34;
    static constexpr double textPoints = 13;
    static constexpr double buttonHeight = 28;

    BarSunMoonPanel(std::shared_ptr<BarEveryday> hub, bool interactive,
        std::function<void()> chooseCity, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarSunMoonPanelModel &model() const { return m_model; }
    // What "Choose a City…" does.
    void chooseCity() const;
    void reevaluate() override;

private:
    std::shared_ptr<BarEveryday> m_hub;
    bool m_interactive;
    std::function<void()> m_chooseCity;
    BarSunMoonPanelModel m_model;
    BarPanel *m_panel;
};

// The sun and moon options: the place section shared with weather.
namespace BarSunMoonOptions {

QWidget *make(const BarEverydayViewContext &context);

} // namespace BarSunMoonOptions

} // namespace tarnwick
