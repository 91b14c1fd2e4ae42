#pragma once

#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarEjectEngine.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Panels/BarEjectPanelModel.h>
#include <TarnwickKit/System/ExternalDrives.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarEveryday;

// The eject panel, made again only when what it shows changes. Its actions act on the monitor
// only while the panel is interactive and the hub runs an eject engine; the monitor's marks come
// back through the engine.
class BarEjectPanel final : public BarModulePanelView
{
public:
    BarEjectPanel(std::shared_ptr<BarEveryday> everyday, bool interactive,
        ExternalDrivesMonitor &monitor, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarEjectPanelModel &model() const { return m_model; }
    void reevaluate() override;

    void eject(const ExternalDrive &drive);
    // Asks first; nothing reaches the monitor yet.
    void forceEject(const ExternalDrive &drive);
    void confirmForceEject(const ExternalDrive &drive);
    void cancelForceEject();
    void ejectAll();

private:
    bool acts() const;
    QWidget *driveLine(const BarEjectPanelModel::Line &line);
    QWidget *confirmationLine(const BarEjectPanelModel::Line &line);
    QWidget *control(const BarEjectPanelModel::Line &line);

    std::shared_ptr<BarEveryday> m_everyday;
    bool m_interactive;
    ExternalDrivesMonitor &m_monitor;
    std::optional<std::string> m_confirming;
    BarEjectPanelModel m_model;
    bool m_built = false;
    BarPanel *m_panel;
};

// The small indeterminate progress spinner: twelve spokes fading round once a second.
class BarEjectSpinner final : public QWidget
{
public:
    static constexpr double side = 16;
    static constexpr int spokes = 12;

    explicit BarEjectSpinner(QWidget *parent = nullptr);

    int step() const { return m_step; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_step = 0;
    RepeatingTimer m_timer;
};

} // namespace tarnwick
