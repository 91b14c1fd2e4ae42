#pragma once

#include <TarnwickPlatform/Runtime/Published.h>

#include <QPalette>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class DBusConnection;

// What every palette colour is resolved for: light or dark, with or without increased contrast.
struct BarAppearanceState
{
    bool isDark = false;
    bool increasedContrast = false;

    static constexpr BarAppearanceState light() { return { false, false }; }
    static constexpr BarAppearanceState dark() { return { true, false }; }
    static constexpr BarAppearanceState contrastLight() { return { false, true }; }
    static constexpr BarAppearanceState contrastDark() { return { true, true }; }

    friend bool operator==(const BarAppearanceState &, const BarAppearanceState &) = default;
};

// The desktop's appearance, published on the main queue. The desktop portal's settings are the
// source (`org.freedesktop.appearance` `color-scheme` for dark; for contrast its `contrast` where
// the portal offers it, else GNOME's a11y `high-contrast`), followed through its `SettingChanged`
// signal; without a portal, dark comes from the application palette's window lightness and
// contrast is off. The user's choice of light or dark wins over the desktop's, and leaves contrast
// following it; a forced state (tests, renders) wins over everything.
class DesktopAppearance
{
public:
    using Handler = std::function<void(const BarAppearanceState &)>;

    // The app's one appearance, reading the portal on the session bus.
    static DesktopAppearance &shared();

    // With no bus (nullptr) only the application palette is read.
    explicit DesktopAppearance(std::shared_ptr<DBusConnection> sessionBus);
    ~DesktopAppearance();
    DesktopAppearance(const DesktopAppearance &) = delete;
    DesktopAppearance &operator=(const DesktopAppearance &) = delete;

    const BarAppearanceState &state() const { return m_state.value(); }
    [[nodiscard]] Subscription subscribe(Handler handler);
    // Calls `changed` only when increased contrast turns on or off, not for light and dark.
    [[nodiscard]] Subscription subscribeToContrast(std::function<void()> changed);

    // Holds the state at `forced` (tests, renders) until called with nothing.
    void force(std::optional<BarAppearanceState> forced);
    bool isForced() const { return m_forced.has_value(); }
    // Holds dark (true) or light (false) at the user's choice until called with nothing;
    // increased contrast keeps following the desktop meanwhile.
    void chooseDark(std::optional<bool> dark);

    // Sets the application's palette: the chosen one, or the desktop's own with nothing. The
    // desktop's palette is read first and kept: the bar strip keeps it whatever the choice, as the
    // menu bar's items follow the desktop's bar rather than the program's windows.
    void choosePalette(const std::optional<QPalette> &chosen);
    const QPalette &desktopPalette() const { return m_desktopPalette.value(); }
    [[nodiscard]] Subscription subscribeToDesktopPalette(Published<QPalette>::Handler handler);

    // Whether the portal answered for each setting (false without a portal).
    bool hasPortalColorScheme() const { return m_portalDark.has_value(); }
    bool hasPortalContrast() const { return m_portalContrast || m_gnomeContrast; }

    // The portal's `color-scheme`: 1 prefers dark, 2 prefers light, 0 has no preference (light).
    static bool isDarkColorScheme(std::uint32_t colorScheme);
    // A palette whose window colour is darker than mid-grey is a dark one.
    static bool isDarkPalette(const QPalette &palette);

private:
    void readPortal();
    void followPortal();
    void portalDarkChanged(bool isDark);
    void portalContrastChanged(bool on);
    void gnomeContrastChanged(bool on);
    void publish();

    std::shared_ptr<DBusConnection> m_bus;
    std::optional<bool> m_portalDark;
    // The portal's standard `contrast`, and GNOME's own key, which counts only without it.
    std::optional<bool> m_portalContrast;
    std::optional<bool> m_gnomeContrast;
    std::optional<BarAppearanceState> m_forced;
    std::optional<bool> m_chosenDark;
    Published<QPalette> m_desktopPalette;
    Published<BarAppearanceState> m_state;
    std::shared_ptr<DesktopAppearance *> m_alive;
    Subscription m_signalMatch;
};

} // namespace tarnwick
