/*
 * Makes the engine that stands behind a module, looked up by id. The appearance and colours
 * engines are handed this desktop's services as pointers and callbacks; the others here are built
 * with no arguments. The helpers above make() bundle those services, and they run when such an
 * engine is made, not at start-up.
 */
#include <TarnwickBar/Everyday/BarEverydayEngines.h>

#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickBar/Panels/BarPanelController.h>

#include <TarnwickBarCore/Everyday/BarAppearanceEngine.h>
#include <TarnwickBarCore/Everyday/BarColoursEngine.h>
#include <TarnwickBarCore/Everyday/BarCountdownEngine.h>
#include <TarnwickBarCore/Everyday/BarDeviceBatteriesEngine.h>
#include <TarnwickBarCore/Everyday/BarEjectEngine.h>
#include <TarnwickBarCore/Everyday/BarNotesEngine.h>
#include <TarnwickBarCore/Everyday/BarRemindersEngine.h>
#include <TarnwickBarCore/Everyday/BarShelfEngine.h>
#include <TarnwickBarCore/Everyday/BarStopwatchEngine.h>
#include <TarnwickBarCore/Everyday/BarToDosEngine.h>
#include <TarnwickBarCore/Everyday/BarWeatherEngine.h>
#include <TarnwickBarCore/Settings/BarSystemSettingsOpener.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <functional>
#include <map>

namespace tarnwick {

namespace {

Subscription everydayApplicationActivations(std::function<void()> activated)
{
    // With no application object there is nothing to listen to: the empty subscription is returned
    // and activated is never called.
    if (!qGuiApp)
        return {};
    // The application is also the context object, so the connection ends with it.
    auto connection = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged,
        qGuiApp, [activated = std::move(activated)](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                activated();
        });
    // Holds a copy of the connection handle. Disconnecting one that has already ended does
    // nothing.
    return Subscription([connection] { QObject::disconnect(connection); });
}

BarAppearanceEngine::Services everydayAppearanceServices()
{
    // The activation helper is passed as a function, so the connection is made when the engine
    // calls it, not here.
    return {
        &DesktopAppearance::colourScheme(),
        everydayApplicationActivations,
        [](DesktopSettingsPanel panel) { BarSystemSettingsOpener::open(std::string(DesktopSettingsPanels::nameOf(panel))); },
    };
}

BarColoursEngine::Services everydayColoursServices()
{
    return {
        &ColourPicker::system(),
        [](const std::string &hex) {
            // The clipboard belongs to the GUI application; without one the text is dropped
            // quietly.
            if (qGuiApp)
                QGuiApplication::clipboard()->setText(QString::fromStdString(hex));
        },
        [] { QApplication::beep(); },
        // The colours panel says why under the item: the pick began there.
        [] { return BarPanelController::shared().openUnder(BarModuleID::colours); },
    };
}

} // namespace

// The table holds factories rather than engines, so each call returns a new engine and nothing is
// built for modules that aren't asked for. It is filled once, on the first call.
std::shared_ptr<BarEverydayEngine> BarEverydayEngines::make(BarModuleID id)
{
    // One line per module with an engine of its own; the others run on the clock.
    static const std::map<BarModuleID, std::function<std::shared_ptr<BarEverydayEngine>()>> table {
        { BarModuleID::todos, [] { return std::make_shared<BarToDosEngine>(); } },
        { BarModuleID::countdown, [] { return std::make_shared<BarCountdownEngine>(); } },
        { BarModuleID::notes, [] { return std::make_shared<BarNotesEngine>(); } },
        { BarModuleID::appearance,
            [] { return std::make_shared<BarAppearanceEngine>(everydayAppearanceServices()); } },
        { BarModuleID::colours,
            [] { return std::make_shared<BarColoursEngine>(everydayColoursServices()); } },
        { BarModuleID::deviceBatteries, [] { return std::make_shared<BarDeviceBatteriesEngine>(); } },
        { BarModuleID::eject, [] { return std::make_shared<BarEjectEngine>(); } },
        { BarModuleID::reminders, [] { return std::make_shared<BarRemindersEngine>(); } },
        { BarModuleID::weather, [] { return std::make_shared<BarWeatherEngine>(); } },
        { BarModuleID::shelf, [] { return std::make_shared<BarShelfEngine>(); } },
        { BarModuleID::stopwatch, [] { return std::make_shared<BarStopwatchEngine>(); } },
    };
    const auto entry = table.find(id);
    // An id missing from the table is an ordinary case and gets the clock-only engine, so the
    // result is not null.
    return entry == table.end() ? std::make_shared<BarClockOnlyEngine>() : entry->second();
}

} // namespace tarnwick
