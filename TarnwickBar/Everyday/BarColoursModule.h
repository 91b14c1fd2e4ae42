#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarColoursEngine.h>
#include <TarnwickBarCore/Panels/BarColoursPanelModel.h>
#include <TarnwickKit/Documents/RecentColours.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickPlatform/Desktop/DesktopPortalColourPicker.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <array>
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

// The colours panel: the recent colours as swatches; a click on one copies it again.
class BarColoursPanel final : public BarModulePanelView
{
public:
    static constexpr int columns = 6;
    static constexpr double swatchSide = 34;
    static constexpr double columnSpacing = 8;
    static constexpr double rowSpacing = 10;
    static constexpr double blockInset = 10;

    BarColoursPanel(std::shared_ptr<BarEveryday> hub, bool interactive, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarColoursPanelModel &model() const { return m_model; }
    // What a click on the swatch of `hex` does.
    void swatchClicked(const std::string &hex);
    void reevaluate() override;

private:
    std::shared_ptr<BarEveryday> m_hub;
    bool m_interactive;
    std::optional<std::string> m_copied;
    BarColoursPanelModel m_model;
    bool m_built = false;
    BarPanel *m_panel;
};

// The colours options section: a second way to start a pick. A pick that found no colour
// picker is said here, under the button, for as long as the desktop has none.
class BarColoursOptions final : public QWidget
{
public:
    static constexpr std::string_view heading = "Colours";
    static constexpr std::string_view rowTitle = "Pick a colour";
    static constexpr std::string_view rowDetail = "Copies its hex, like #3A7BD5";
    static constexpr std::string_view pickButton = "Pick…";

    explicit BarColoursOptions(std::shared_ptr<BarEveryday> hub, QWidget *parent = nullptr);

    static QWidget *make(const BarEverydayViewContext &context);
    // The button's action: a pick on the running engine, nothing while the module is off.
    void pick() const;
    // The line that says the desktop has no colour picker; hidden while none is known missing.
    QWidget *pickProblem() const { return m_pickProblem; }

private:
    std::shared_ptr<BarEveryday> m_hub;
    QWidget *m_pickProblem;
    Subscription m_state;
};

} // namespace tarnwick
