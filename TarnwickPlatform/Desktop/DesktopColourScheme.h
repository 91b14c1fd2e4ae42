#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sd_bus_message;

namespace tarnwick {

class DBusConnection;
class Queue;

// Whether this desktop lets the application switch its colour scheme.
enum class ColourSchemePermission { granted, denied, undetermined };

// The desktop's light or dark preference: read, followed and switched. Every answer arrives on
// the main queue.
class DesktopColourScheme
{
public:
    virtual ~DesktopColourScheme() = default;

    // Dark when the desktop prefers dark; light when nothing answers.
    virtual void read(std::function<void(bool dark)> done) = 0;
    // Told after the desktop's colour scheme changed.
    [[nodiscard]] virtual Subscription subscribeToChanges(std::function<void()> changed) = 0;
    virtual void checkPermission(std::function<void(ColourSchemePermission)> done) = 0;
    // `switched` is false when the desktop did not take the new scheme.
    virtual void setDark(bool dark, std::function<void(bool switched)> done) = 0;

    // This session's: the portal on the session bus, GSettings through the gsettings tool.
    static DesktopColourScheme &system();
};

// Reads the desktop portal's `org.freedesktop.appearance` `color-scheme` (GSettings when no
// portal answers), follows its `SettingChanged` signal and, for GSettings, dconf's notice of a
// written key, and switches GNOME's `org.gnome.desktop.interface` `color-scheme` by running the
// gsettings tool, which writes through dconf exactly as the desktop's own switch does.
class GnomeColourScheme final : public DesktopColourScheme
{
public:
    static constexpr const char *schema = "org.gnome.desktop.interface";
    static constexpr const char *key = "color-scheme";
    static constexpr const char *darkValue = "prefer-dark";
    // GNOME's own light: no preference, which the portal reads as light.
    static constexpr const char *lightValue = "default";
    // One run of the tool; a hung dconf must not hold a switch for ever.
    static constexpr double toolTimeLimit = 5;

    // With no bus (nullptr) only GSettings is read; with no tool nothing can be switched.
    GnomeColourScheme(std::shared_ptr<DBusConnection> sessionBus,
        std::optional<std::string> gsettings, std::shared_ptr<Queue> worker);

    // The gsettings tool in the system's folders; none when it is not installed.
    static std::optional<std::string> installedTool();
    // What `gsettings get` printed ("'prefer-dark'\n") read as a preference for dark.
    static bool isDarkSetting(const std::string &printed);
    // The same, with nothing for 'default': GNOME's "no preference" says nothing on a desktop
    // that is not GNOME.
    static std::optional<bool> preferenceOfSetting(const std::string &printed);
    // The match rule of dconf's notice of written keys, and whether a notice names this key.
    static std::string settingChangeRule();
    static bool namesColourScheme(sd_bus_message *notice);

    // The desktop's preference now, on the calling thread: the portal's, else GSettings';
    // nothing when neither says. Blocks for at most the portal's and the tool's time limits.
    std::optional<bool> readPreferenceNow() const;
    // The same on the worker, answered on the main queue.
    void readPreference(std::function<void(std::optional<bool> dark)> done);

    void read(std::function<void(bool dark)> done) override;
    [[nodiscard]] Subscription subscribeToChanges(std::function<void()> changed) override;
    void checkPermission(std::function<void(ColourSchemePermission)> done) override;
    void setDark(bool dark, std::function<void(bool switched)> done) override;

private:
    static std::optional<bool> readPortal(const std::shared_ptr<DBusConnection> &bus);
    static std::optional<bool> readSetting(const std::optional<std::string> &gsettings);
    static std::optional<bool> readBoth(const std::shared_ptr<DBusConnection> &bus,
        const std::optional<std::string> &gsettings);

    std::shared_ptr<DBusConnection> m_bus;
    std::optional<std::string> m_gsettings;
    std::shared_ptr<Queue> m_worker;
};

} // namespace tarnwick
