#pragma once

#include <TarnwickPlatform/Desktop/DesktopColourScheme.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <QPalette>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// The desktop's appearance, published on the main queue. Its light or dark is one reading that
// the strip and every window following the desktop take: the desktop portal's
// `org.freedesktop.appearance` `color-scheme`, else GNOME's `color-scheme` setting, else the
// lightness of the palette Qt gives, followed through the portal's `SettingChanged` signal and
// dconf's notice of a written setting. Contrast comes from the portal's `contrast` where it offers
// it, else GNOME's a11y `high-contrast`, else is off. The user's choice of light or dark wins over
// the desktop's for the windows, and leaves contrast following it; a forced state (tests,
// renders) wins over everything.
class DesktopAppearance
{
public:
    using Handler = std::function<void(const BarAppearanceState &)>;

    // The app's one appearance, reading the portal on the session bus and GNOME's setting.
    static DesktopAppearance &shared();
    // The desktop's colour scheme as the appearance module sees it: read and followed through
    // `shared()`, switched through the system's.
    static DesktopColourScheme &colourScheme();

    // With no bus (nullptr) the portal is not read, with no gsettings tool GNOME's setting is not.
    explicit DesktopAppearance(std::shared_ptr<DBusConnection> sessionBus,
        std::optional<std::string> gsettings = std::nullopt);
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

    // The desktop's own light or dark, whatever the user chose.
    bool desktopIsDark() const { return m_desktopDark.value(); }
    [[nodiscard]] Subscription subscribeToDesktopDark(Published<bool>::Handler handler);
    // Reads the desktop's light or dark again, and answers it on the main queue once taken.
    void readDesktopDark(std::function<void(bool dark)> done);
    // Whether the portal or GNOME's setting says light or dark (false: the palette decides).
    bool readsColourScheme() const { return m_schemeDark.has_value(); }

    // Sets the application's palette: the house's light or dark one at the user's choice, or
    // with nothing the desktop's, following it from then on.
    void choosePalette(std::optional<bool> dark);
    // The palette of the desktop's light or dark: Qt's own where its lightness agrees, else the
    // house's. The bar strip keeps it whatever the choice, as the menu bar's items follow the
    // desktop's bar rather than the program's windows.
    const QPalette &desktopPalette() const { return m_desktopPalette.value(); }
    [[nodiscard]] Subscription subscribeToDesktopPalette(Published<QPalette>::Handler handler);
    // The program's own light or dark palette, every colour marked as set.
    static QPalette housePalette(bool dark);

    bool hasPortalContrast() const { return m_portalContrast || m_gnomeContrast; }

    // The portal's `color-scheme`: 1 prefers dark, 2 prefers light, 0 has no preference (light).
    static bool isDarkColorScheme(std::uint32_t colorScheme);
    // A palette whose window colour is darker than mid-grey is a dark one.
    static bool isDarkPalette(const QPalette &palette);

private:
    void readPortalContrast();
    void followPortalContrast();
    void followColourScheme();
    void schemeRead(std::optional<bool> dark);
    void portalContrastChanged(bool on);
    void gnomeContrastChanged(bool on);
    void publish();

    std::shared_ptr<DBusConnection> m_bus;
    GnomeColourScheme m_scheme;
    // What the portal or GNOME's setting said; nothing leaves the palette to decide.
    std::optional<bool> m_schemeDark;
    // The portal's standard `contrast`, and GNOME's own key, which counts only without it.
    std::optional<bool> m_portalContrast;
    std::optional<bool> m_gnomeContrast;
    std::optional<BarAppearanceState> m_forced;
    std::optional<bool> m_chosenDark;
    // The palette Qt gives the application, before any of ours.
    QPalette m_qtPalette;
    bool m_paletteFollowsDesktop = false;
    Published<bool> m_desktopDark;
    Published<QPalette> m_desktopPalette;
    Published<BarAppearanceState> m_state;
    std::shared_ptr<DesktopAppearance *> m_alive;
    Subscription m_contrastMatch;
    Subscription m_schemeChanges;
};

// The desktop's colour scheme as the appearance module sees it: read and followed through an
// appearance, so the module says what the strip and the windows show; switched through another
// scheme (the system's).
class DesktopAppearanceColourScheme final : public DesktopColourScheme
{
public:
    DesktopAppearanceColourScheme(DesktopAppearance &appearance, DesktopColourScheme &switcher)
        : m_appearance(appearance), m_switcher(switcher)
    {
    }

    void read(std::function<void(bool dark)> done) override;
    [[nodiscard]] Subscription subscribeToChanges(std::function<void()> changed) override;
    void checkPermission(std::function<void(ColourSchemePermission)> done) override;
    void setDark(bool dark, std::function<void(bool switched)> done) override;

private:
    DesktopAppearance &m_appearance;
    DesktopColourScheme &m_switcher;
};

} // namespace tarnwick
