#pragma once

#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarDeviceBatteriesEngine.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Panels/BarDeviceBatteriesPanelModel.h>
#include <TarnwickKit/System/AccessoryBattery.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarBatteryGlyph;
class BarEveryday;
class BarPanelText;
class BarRowText;

// The panel under the device batteries item, read again whenever the hub publishes or ticks and
// made again only when its devices change.
class BarDeviceBatteriesPanel final : public BarModulePanelView
{
public:
    explicit BarDeviceBatteriesPanel(
        std::shared_ptr<BarEveryday> everyday, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarDeviceBatteriesPanelModel &model() const { return m_model; }
    void reevaluate() override;

private:
    // What a new charge changes in a shown battery.
    struct FigureViews
    {
        BarBatteryGlyph *glyph = nullptr;
        BarPanelText *percent = nullptr;

        void show(const BarDeviceBatteriesPanelModel::Figure &figure) const;
    };

    // What a new charge or caption changes in a shown device.
    struct LineViews
    {
        QWidget *line = nullptr;
        BarRowText *text = nullptr;
        FigureViews figure;
        FigureViews caseFigure;
    };

    void rebuild();
    void showCharges();
    QWidget *deviceLines();
    static QWidget *deviceLine(const BarDeviceBatteriesPanelModel::Line &line, LineViews &views);
    static QWidget *caseLine(
        const BarDeviceBatteriesPanelModel::Figure &figure, FigureViews &views);
    static QWidget *figureView(
        const BarDeviceBatteriesPanelModel::Figure &figure, FigureViews &views);

    std::shared_ptr<BarEveryday> m_everyday;
    BarDeviceBatteriesPanelModel m_model;
    bool m_built = false;
    BarPanel *m_panel;
    // One for each shown device, in order.
    std::vector<LineViews> m_lineViews;
};

} // namespace tarnwick
