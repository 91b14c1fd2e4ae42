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
class BarRowFigure;
struct BarEverydayViewContext;

// The sun and moon panel: read again at each publication and tick of the hub, at the hub's time;
// made again only when more than its figures changes.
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
    // What new times or a new phase change in a shown line.
    struct LineViews
    {
        QWidget *line;
        BarRowFigure *figure;
    };

    void showFigures(const BarSunMoonPanelModel &next);
    void rebuild(const BarSunMoonPanelModel &next);
    std::vector<QWidget *> lineViews(const std::vector<BarSunMoonPanelModel::Line> &lines);

    std::shared_ptr<BarEveryday> m_hub;
    bool m_interactive;
    std::function<void()> m_chooseCity;
    BarSunMoonPanelModel m_model;
    bool m_built = false;
    BarPanel *m_panel;
    // The sun's lines, then the moon's, while there is a place.
    std::vector<LineViews> m_lineViews;
};

// The sun and moon options: the place section shared with weather.
namespace BarSunMoonOptions {

QWidget *make(const BarEverydayViewContext &context);

} // namespace BarSunMoonOptions

} // namespace tarnwick
