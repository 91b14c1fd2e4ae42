#include <TarnwickBar/App/BarDesktopActions.h>

#include <TarnwickBar/App/BarLoginItem.h>
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickKit/Interface/HousePalette.h>
#include <TarnwickKit/Foundation/PercentEncoding.h>
#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopOpener.h>
#include <TarnwickPlatform/Desktop/DesktopSettingsPanels.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <systemd/sd-bus.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnwick::BarDesktopActions {

namespace {

// Light or dark at the user's choice; nothing follows the desktop.
std::optional<bool> chosenDark(BarAppearance appearance)
{
    if (appearance == BarAppearance::system)
        return std::nullopt;
    return appearance == BarAppearance::dark;
}

// The windows take the choice through the application's palette and the desktop appearance;
// the choice is light or dark only, so contrast keeps following the desktop, and the bar strip
// keeps the desktop's own palette. The kit follows the same appearance.
void applyApplicationAppearance(BarAppearance appearance)
{
    auto &desktop = DesktopAppearance::shared();
    desktop.choosePalette(chosenDark(appearance));
    static const Subscription kitFollows = desktop.subscribe([](const BarAppearanceState &state) {
        KitAppearance::setApplication({ state.isDark ? KitColourScheme::dark : KitColourScheme::light,
            state.increasedContrast });
    });
    desktop.chooseDark(chosenDark(appearance));
    KitAppearance::setApplication({ desktop.state().isDark ? KitColourScheme::dark : KitColourScheme::light,
        desktop.state().increasedContrast });
}

// An application is opened by launching its desktop entry.
void openInstalledApplication(const std::string &bundleIdentifier)
{
    if (const auto entry = AppPresence::installedLocation(bundleIdentifier))
        DesktopOpener::shared().launchDesktopEntry(*entry);
}

void openURLWithDesktop(const std::string &url)
{
    DesktopOpener::shared().openAddress(url);
}

void launchWithDesktop(const std::filesystem::path &entry)
{
    DesktopOpener::shared().launchDesktopEntry(entry);
}

std::optional<std::filesystem::path> installedSettingsPanel(DesktopSettingsPanel panel)
{
    return DesktopSettingsPanels::installedEntry(panel);
}

// The session bus connection the reveals go through; none without a session bus.
const std::shared_ptr<DBusConnection> &sessionBus()
{
    static const auto connection = DBusConnection::open(BusKind::session);
    return connection;
}

// The path itself when it is a folder, else the folder that holds it.
std::filesystem::path folderShowing(const std::filesystem::path &path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error) ? path : path.parent_path();
}

bool askFileManagerToShow(sd_bus *bus, const std::string &url)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    const int result
        = sd_bus_call_method(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", &error, &reply, "ass", 1, url.c_str(), "");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return result >= 0;
}

} // namespace

std::string fileURL(const std::string &path)
{
    return "file://" + PercentEncoding::encoded(path, PercentEncoding::pathMarks);
}

void revealInFileManager(const std::string &path)
{
    const auto &bus = sessionBus();
    const auto openFolder = [path] { DesktopOpener::shared().openPath(folderShowing(path)); };
    const bool asked = bus && bus->perform([url = fileURL(path), openFolder](sd_bus *connection) {
        if (!askFileManagerToShow(connection, url))
            Queue::main().async(openFolder);
    });
    if (!asked)
        openFolder();
}

BarController::Actions actions()
{
    return { applyApplicationAppearance, [](bool on) { return BarLoginItem::set(on); },
        [](const std::string &line) { BarLoginItem::logError(line); }, openInstalledApplication,
        openURLWithDesktop, installedSettingsPanel, launchWithDesktop };
}

} // namespace tarnwick::BarDesktopActions
