#include <TarnwickBar/BarDesktopActions.h>

#include <TarnwickBar/BarLoginItem.h>
#include <TarnwickKit/DevTool.h>
#include <TarnwickPlatform/AppPresence.h>

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace tarnwick::BarDesktopActions {

namespace {

// How long a helper that opens something may take before it is left behind.
constexpr double openTimeout = 10;

QPalette paletteFor(BarAppearance appearance)
{
    if (appearance == BarAppearance::system)
        return QPalette();
    if (appearance == BarAppearance::light)
        return QApplication::style()->standardPalette();
    QPalette dark(QColor(0x32, 0x32, 0x32), QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    return dark;
}

// An unset palette resolves to the desktop's own, which is how the windows follow the system.
void applyApplicationAppearance(BarAppearance appearance)
{
    QApplication::setPalette(paletteFor(appearance));
}

void openInBackground(std::string executable, std::vector<std::string> arguments)
{
    DevTool::runInBackground(std::move(executable), std::move(arguments), std::nullopt,
        openTimeout, [](const std::optional<DevTool::Run> &) { });
}

// An application is opened by launching its desktop entry.
void openInstalledApplication(const std::string &bundleIdentifier)
{
    if (const auto entry = AppPresence::installedLocation(bundleIdentifier))
        openInBackground("/usr/bin/gio", { "launch", entry->string() });
}

void openURLWithDesktop(const std::string &url)
{
    openInBackground("/usr/bin/xdg-open", { url });
}

} // namespace

BarController::Actions actions()
{
    return { applyApplicationAppearance, [](bool on) { return BarLoginItem::set(on); },
        [](const std::string &line) { BarLoginItem::logError(line); }, openInstalledApplication,
        openURLWithDesktop };
}

} // namespace tarnwick::BarDesktopActions
