#include <TarnwickBar/Settings/BarSettingsPageActions.h>

#include <TarnwickBar/App/BarDesktopActions.h>
#include <TarnwickBar/App/BarLoginItem.h>

#include <QCoreApplication>

namespace tarnwick {

BarSettingsPageActions BarSettingsPageActions::desktop()
{
    BarSettingsPageActions actions;
    // Quitting through the event loop runs the program's shut-down sequence.
    actions.quit = [] { QCoreApplication::exit(0); };
    actions.openURL = BarDesktopActions::actions().openURL;
    // The desktop has no settings pane for programs started at login: the autostart entry is
    // shown in the file manager instead.
    actions.openLoginItems = [] { BarDesktopActions::revealInFileManager(BarLoginItem::entryPath().string()); };
    return actions;
}

} // namespace tarnwick
