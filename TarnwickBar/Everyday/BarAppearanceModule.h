#pragma once

#include <TarnwickBarCore/Everyday/BarAppearanceEngine.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Settings/BarAppearanceOptionsModel.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/DesktopColourScheme.h>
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
class BarTextLabel;

// The appearance module's options section: the current mode and, while switching is refused, the
// way to the settings that allow it. Follows the hub's state.
class BarAppearanceOptions final : public QWidget
{
public:
    BarAppearanceOptions(const std::shared_ptr<BarEveryday> &hub,
        std::function<void(const std::string &anchor)> openSystemSettings,
        QWidget *parent = nullptr);

    // The section of the module's settings page; the system's settings open as the context says.
    static QWidget *make(const BarEverydayViewContext &context);

    const BarAppearanceOptionsModel &model() const { return m_model; }

private:
    void show(const BarEverydayState &state);

    std::function<void(const std::string &)> m_openSystemSettings;
    BarAppearanceOptionsModel m_model;
    BarTextLabel *m_mode;
    QWidget *m_deniedRow;
    Subscription m_stateWatch;
};

} // namespace tarnwick
