#include <TarnwickBar/App/DesktopAppearance.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QPalette>

#include <systemd/sd-bus.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace tarnwick {

namespace {

constexpr const char *gnomeContrastNamespace = "org.gnome.desktop.a11y.interface";
constexpr const char *gnomeContrastKey = "high-contrast";

struct PortalReading
{
    DesktopPortalSettings::Value colorScheme;
    DesktopPortalSettings::Value contrast;
    DesktopPortalSettings::Value gnomeContrast;
};

// The application's palette with every colour marked as set: a widget given it keeps it whole
// rather than taking the application's later ones.
QPalette applicationPaletteWhole()
{
    QPalette whole = QApplication::palette();
    whole.setResolveMask(std::numeric_limits<QPalette::ResolveMask>::max());
    return whole;
}

} // namespace

DesktopAppearance &DesktopAppearance::shared()
{
    static DesktopAppearance appearance { DBusConnection::open(BusKind::session) };
    // Views resolve their colours as they draw: a new appearance only has to redraw every window.
    static const Subscription redraw = appearance.subscribe([](const BarAppearanceState &) {
        if (!qApp)
            return;
        for (QWidget *window : QApplication::topLevelWidgets())
            window->update();
    });
    return appearance;
}

DesktopAppearance::DesktopAppearance(std::shared_ptr<DBusConnection> sessionBus)
    : m_bus(std::move(sessionBus)), m_alive(std::make_shared<DesktopAppearance *>(this))
{
    if (qApp)
        m_desktopPalette.setIfChanged(applicationPaletteWhole());
    // Follow first, then read, so a change between the two is not lost.
    followPortal();
    readPortal();
    publish();
}

DesktopAppearance::~DesktopAppearance() = default;

Subscription DesktopAppearance::subscribe(Handler handler)
{
    return m_state.subscribe(std::move(handler));
}

Subscription DesktopAppearance::subscribeToContrast(std::function<void()> changed)
{
    auto contrast = std::make_shared<bool>(state().increasedContrast);
    return subscribe([contrast, changed = std::move(changed)](const BarAppearanceState &now) {
        if (std::exchange(*contrast, now.increasedContrast) != now.increasedContrast)
            changed();
    });
}

void DesktopAppearance::force(std::optional<BarAppearanceState> forced)
{
    m_forced = forced;
    publish();
}

void DesktopAppearance::chooseDark(std::optional<bool> dark)
{
    m_chosenDark = dark;
    publish();
}

void DesktopAppearance::choosePalette(const std::optional<QPalette> &chosen)
{
    // A palette that sets no colour resolves wholly to the desktop's.
    QApplication::setPalette(QPalette());
    m_desktopPalette.setIfChanged(applicationPaletteWhole());
    if (chosen)
        QApplication::setPalette(*chosen);
}

Subscription DesktopAppearance::subscribeToDesktopPalette(Published<QPalette>::Handler handler)
{
    return m_desktopPalette.subscribe(std::move(handler));
}

bool DesktopAppearance::isDarkColorScheme(std::uint32_t colorScheme)
{
    return DesktopPortalSettings::prefersDark(colorScheme);
}

bool DesktopAppearance::isDarkPalette(const QPalette &palette)
{
    constexpr int midLightness = 128;
    return palette.color(QPalette::Window).lightness() < midLightness;
}

void DesktopAppearance::readPortal()
{
    if (!m_bus)
        return;
    const auto reading = m_bus->performAndWait([](sd_bus *bus) {
        return PortalReading {
            DesktopPortalSettings::read(bus, DesktopPortalSettings::appearanceNamespace,
                DesktopPortalSettings::colorSchemeKey),
            DesktopPortalSettings::read(bus, DesktopPortalSettings::appearanceNamespace,
                DesktopPortalSettings::contrastKey),
            DesktopPortalSettings::read(bus, gnomeContrastNamespace, gnomeContrastKey)
        };
    });
    if (!reading)
        return;
    if (const auto *scheme = std::get_if<std::uint32_t>(&reading->colorScheme))
        m_portalDark = isDarkColorScheme(*scheme);
    if (const auto *contrast = std::get_if<std::uint32_t>(&reading->contrast))
        m_portalContrast = DesktopPortalSettings::prefersHigherContrast(*contrast);
    if (const auto *on = std::get_if<bool>(&reading->gnomeContrast))
        m_gnomeContrast = *on;
}

void DesktopAppearance::followPortal()
{
    if (!m_bus)
        return;
    std::weak_ptr<DesktopAppearance *> alive = m_alive;
    m_signalMatch = m_bus->addMatch(DesktopPortalSettings::changeRule(), [alive](sd_bus_message *message) {
        auto change = DesktopPortalSettings::readChange(message);
        if (!change)
            return;
        Queue::main().async([alive, change = std::move(*change)] {
            const auto owner = alive.lock();
            if (!owner)
                return;
            const auto *number = std::get_if<std::uint32_t>(&change.value);
            const auto *flag = std::get_if<bool>(&change.value);
            if (change.space == DesktopPortalSettings::appearanceNamespace) {
                if (change.key == DesktopPortalSettings::colorSchemeKey && number)
                    (*owner)->portalDarkChanged(isDarkColorScheme(*number));
                else if (change.key == DesktopPortalSettings::contrastKey && number)
                    (*owner)->portalContrastChanged(DesktopPortalSettings::prefersHigherContrast(*number));
            } else if (change.space == gnomeContrastNamespace && change.key == gnomeContrastKey && flag) {
                (*owner)->gnomeContrastChanged(*flag);
            }
        });
    });
}

void DesktopAppearance::portalDarkChanged(bool isDark)
{
    m_portalDark = isDark;
    publish();
}

void DesktopAppearance::portalContrastChanged(bool on)
{
    m_portalContrast = on;
    publish();
}

void DesktopAppearance::gnomeContrastChanged(bool on)
{
    m_gnomeContrast = on;
    publish();
}

void DesktopAppearance::publish()
{
    if (m_forced) {
        m_state.setIfChanged(*m_forced);
        return;
    }
    const bool paletteIsDark = qGuiApp && isDarkPalette(QGuiApplication::palette());
    m_state.setIfChanged(BarAppearanceState { m_chosenDark.value_or(m_portalDark.value_or(paletteIsDark)),
        m_portalContrast.value_or(m_gnomeContrast.value_or(false)) });
}

} // namespace tarnwick
