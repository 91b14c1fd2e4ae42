#pragma once

#include <TarnwickBar/Settings/BarDesktopSettingsLink.h>
#include <TarnwickBarCore/Everyday/BarAppearanceEngine.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Settings/BarAppearanceOptionsModel.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Desktop/DesktopColourScheme.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

class BarEveryday;
struct BarEverydayViewContext;
class BarRow;
class BarTextLabel;

// The appearance module's options section: the current mode and, while switching is refused, the
// way to the settings that allow it. Follows the hub's state.
class BarAppearanceOptions final : public QWidget
{
public:
    BarAppearanceOptions(const std::shared_ptr<BarEveryday> &hub, BarDesktopSettingsLink desktopSettings,
        QWidget *parent = nullptr);

    // The section of the module's settings page; the desktop's settings open as the context says.
    static QWidget *make(const BarEverydayViewContext &context);

    const BarAppearanceOptionsModel &model() const { return m_model; }

private:
    void show(const BarEverydayState &state);

    BarDesktopSettingsLink m_desktopSettings;
    BarAppearanceOptionsModel m_model;
    BarTextLabel *m_mode;
    BarRow *m_deniedRow;
    QWidget *m_openSettings;
    Subscription m_stateWatch;
};

} // namespace tarnwick
