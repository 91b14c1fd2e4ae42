// The shared welcome and its step views' collaborators, wired to the program's own objects.
#include <TarnwickBar/Welcome/BarWelcome.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Welcome/BarDesktopPicture.h>
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickBar/Welcome/BarWelcomeWindowController.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickKit/Activity/LaunchReason.h>

namespace tarnwick {

// Builds the program's one BarWelcome on first use and ties the step views to the same shared
// objects. The welcome reaches the controller, the desktop picture and its window through the
// functions passed here, and a step view sends its laid-out size back to the window controller
// through another.
BarWelcome &BarWelcome::shared()
{
    // Each function looks up its shared object when it is called, not when it is created. The
    // static pointer keeps the welcome alive behind the returned reference.
    static const std::shared_ptr<BarWelcome> welcome = make({
        []() -> BarModuleRegistry & { return BarController::shared().registry(); },
        [] { return LaunchReason::isRegisteredLoginItem(); },
        [](bool on) { BarController::shared().setOpensAtLogin(on); },
        [](Date now) { return BarController::shared().itemContext(now); },
        [](Date now) { return BarEveryday::demoState(now); },
        [] { BarDesktopPicture::shared().refresh(); },
        [] { BarWelcomeWindowController::shared().show(); },
        [] { BarWelcomeWindowController::shared().close(); },
    });
    return *welcome;
}

BarWelcomeStepView::Setup BarWelcomeStepView::Setup::shared()
{
    return { &BarWelcome::shared(), &BarWelcomeStepView::makeStep,
        [](QSize size) { BarWelcomeWindowController::shared().contentSizeChanged(size); } };
}

} // namespace tarnwick
