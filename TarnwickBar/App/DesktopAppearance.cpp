/*
 * Merges what the desktop portal, GNOME's settings and Qt's palette say into one light or dark,
 * one contrast flag and one palette, and publishes each to subscribers. Readings, change notices
 * and the user's choices are stored in optional fields, then `publish()` works out the results
 * again from those fields. The constructor subscribes to changes, takes first readings and
 * publishes once. Bus messages are handed to the main queue before they touch the fields, and
 * callbacks reach the object through a weak pointer that fails once it is destroyed.
 */
#include <TarnwickBar/App/DesktopAppearance.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QPalette>
#include <QStyle>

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
constexpr QRgb darkWindow = 0x1E1E1E;
constexpr QRgb darkButton = 0x323232;
constexpr QRgb darkBase = 0x2B2B2E;
constexpr QRgb darkQuietText = 0x8E8E93;

// Both contrast replies, so that one wait on the bus brings them back together.
struct ContrastReading
{
    DesktopPortalSettings::Value contrast;
    DesktopPortalSettings::Value gnomeContrast;
};

// Every colour marked as set: a widget given the palette keeps it whole rather than taking the
// application's later ones.
QPalette whole(QPalette palette)
{
    palette.setResolveMask(std::numeric_limits<QPalette::ResolveMask>::max());
    return palette;
}

} // namespace

DesktopAppearance &DesktopAppearance::shared()
{
    // Built on the first call. `redraw` is constructed after `appearance`, so at exit the
    // subscription goes before the object it is subscribed to.
    static DesktopAppearance appearance { DBusConnection::open(BusKind::session), GnomeColourScheme::installedTool() };
    // Views resolve their colours as they draw: a new appearance only has to redraw every window.
    static const Subscription redraw = appearance.subscribe([](const BarAppearanceState &) {
        if (!qApp)
            return;
        for (QWidget *window : QApplication::topLevelWidgets())
            window->update();
    });
    return appearance;
}

DesktopColourScheme &DesktopAppearance::colourScheme()
{
    static DesktopAppearanceColourScheme scheme { shared(), DesktopColourScheme::system() };
    return scheme;
}

// `m_bus` is declared before `m_scheme` and so is filled first; `m_scheme` has to take the member,
// since `sessionBus` has been moved from by then.
DesktopAppearance::DesktopAppearance(std::shared_ptr<DBusConnection> sessionBus, std::optional<std::string> gsettings)
    : m_bus(std::move(sessionBus))
    , m_scheme(m_bus, std::move(gsettings), std::make_shared<SerialQueue>("app.hollowmarsh.bar.appearance"))
    // Whole from the start: an empty palette equals the application's, so a first reading that
    // matches it would never be published, and the strip given the empty one would resolve it
    // to whatever the application's palette is by then (the user's chosen look).
    , m_desktopPalette(whole(QPalette()))
    , m_alive(std::make_shared<DesktopAppearance *>(this))
{
    if (qApp)
        m_qtPalette = whole(QApplication::palette());
    // Follow first, then read, so a change between the two is not lost.
    followColourScheme();
    followPortalContrast();
    // Stored directly rather than through `schemeRead()`, so construction publishes once, after
    // contrast has been read too.
    m_schemeDark = m_scheme.readPreferenceNow();
    readPortalContrast();
    publish();
}

DesktopAppearance::~DesktopAppearance() = default;

Subscription DesktopAppearance::subscribe(Handler handler)
{
    return m_state.subscribe(std::move(handler));
}

Subscription DesktopAppearance::subscribeToContrast(std::function<void()> changed)
{
    // Shared on the heap so that copies of the handler compare against the same last value. Going
    // from light to dark with contrast off exchanges false for false, and `changed` is not called.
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

Subscription DesktopAppearance::subscribeToDesktopDark(Published<bool>::Handler handler)
{
    return m_desktopDark.subscribe(std::move(handler));
}

// Subscribers hear of a new reading before `done` does, because `schemeRead()` publishes first.
// `done` then gets the resolved value, which comes from the palette when the reading is empty.
void DesktopAppearance::readDesktopDark(std::function<void(bool dark)> done)
{
    std::weak_ptr<DesktopAppearance *> alive = m_alive;
    m_scheme.readPreference([alive, done = std::move(done)](std::optional<bool> dark) {
        const auto owner = alive.lock();
        if (!owner) {
            // The appearance is gone, but the caller is still answered; with no palette left to
            // ask, an empty reading counts as light.
            done(dark.value_or(false));
            return;
        }
        (*owner)->schemeRead(dark);
        done((*owner)->desktopIsDark());
    });
}

void DesktopAppearance::choosePalette(std::optional<bool> dark)
{
    // A palette that sets no colour resolves wholly to Qt's own.
    QApplication::setPalette(QPalette());
    m_qtPalette = whole(QApplication::palette());
    m_paletteFollowsDesktop = !dark;
    publish();
    // Needed even after `publish()`, which sets the application's palette only when the desktop's
    // has changed; otherwise the empty palette set above would stay.
    QApplication::setPalette(dark ? housePalette(*dark) : desktopPalette());
}

Subscription DesktopAppearance::subscribeToDesktopPalette(Published<QPalette>::Handler handler)
{
    return m_desktopPalette.subscribe(std::move(handler));
}

// The dark branch calls this function again for the light palette, and that call returns at once
// from the first branch.
QPalette DesktopAppearance::housePalette(bool dark)
{
    if (!dark)
        return whole(qApp ? QApplication::style()->standardPalette() : QPalette());
    // This constructor derives the remaining roles from the button and window colours; the calls
    // below replace those that need a set value.
    QPalette palette { QColor(darkButton), QColor(darkWindow) };
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    // Menus, pop-up lists and fields stand a little lighter than the window, as the desktops'
    // dark themes draw them; Qt's own would be black, with a navy selection.
    palette.setColor(QPalette::Base, QColor(darkBase));
    palette.setColor(QPalette::AlternateBase, QColor(darkButton));
    palette.setColor(QPalette::ToolTipBase, QColor(darkBase));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(darkQuietText));
    // The selection is the one blue of both looks.
    const QPalette light = housePalette(false);
    palette.setColor(QPalette::Highlight, light.color(QPalette::Highlight));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, light.color(QPalette::Link));
    // Must follow the calls above, since `setColor` without a group writes the disabled colours as
    // well.
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, QColor(darkQuietText));
    return whole(palette);
}

bool DesktopAppearance::isDarkColorScheme(std::uint32_t colorScheme)
{
    return DesktopPortalSettings::prefersDark(colorScheme);
}

bool DesktopAppearance::isDarkPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 255. The dark house window, 0x1E in each channel, gives 30 and is
    // dark; exactly 128 counts as light.
    constexpr int midLightness = 128;
    return palette.color(QPalette::Window).lightness() < midLightness;
}

void DesktopAppearance::readPortalContrast()
{
    if (!m_bus)
        return;
    // Blocks the caller until both reads are done.
    const auto reading = m_bus->performAndWait([](sd_bus *bus) {
        return ContrastReading {
            DesktopPortalSettings::read(bus, DesktopPortalSettings::appearanceNamespace,
                DesktopPortalSettings::contrastKey),
            DesktopPortalSettings::read(bus, gnomeContrastNamespace, gnomeContrastKey)
        };
    });
    if (!reading)
        return;
    // A reply of another type leaves the field empty, which lets `publish()` fall through to the
    // next source.
    if (const auto *contrast = std::get_if<std::uint32_t>(&reading->contrast))
        m_portalContrast = DesktopPortalSettings::prefersHigherContrast(*contrast);
    if (const auto *on = std::get_if<bool>(&reading->gnomeContrast))
        m_gnomeContrast = *on;
}

// The notice carries no value, so each one starts a fresh reading. The empty callback is enough
// because `readDesktopDark()` stores and publishes the result itself.
void DesktopAppearance::followColourScheme()
{
    std::weak_ptr<DesktopAppearance *> alive = m_alive;
    m_schemeChanges = m_scheme.subscribeToChanges([alive] {
        if (const auto owner = alive.lock())
            (*owner)->readDesktopDark([](bool) { });
    });
}

void DesktopAppearance::followPortalContrast()
{
    if (!m_bus)
        return;
    std::weak_ptr<DesktopAppearance *> alive = m_alive;
    m_contrastMatch = m_bus->addMatch(DesktopPortalSettings::changeRule(), [alive](sd_bus_message *message) {
        auto change = DesktopPortalSettings::readChange(message);
        if (!change)
            return;
        // The lock taken inside keeps only the pointer's cell alive, not the appearance, so the
        // appearance must be destroyed on the main thread.
        Queue::main().async([alive, change = std::move(*change)] {
            const auto owner = alive.lock();
            if (!owner)
                return;
            const auto *number = std::get_if<std::uint32_t>(&change.value);
            const auto *flag = std::get_if<bool>(&change.value);
            // Namespace, key and value type must all match; anything else leaves the last reading
            // standing.
            if (change.space == DesktopPortalSettings::appearanceNamespace
                && change.key == DesktopPortalSettings::contrastKey && number)
                (*owner)->portalContrastChanged(DesktopPortalSettings::prefersHigherContrast(*number));
            else if (change.space == gnomeContrastNamespace && change.key == gnomeContrastKey && flag)
                (*owner)->gnomeContrastChanged(*flag);
        });
    });
}

// An empty reading replaces an earlier one, handing the decision back to the palette.
void DesktopAppearance::schemeRead(std::optional<bool> dark)
{
    m_schemeDark = dark;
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

// Say Qt's window lightness is 239 and the scheme reads dark: the two disagree, so the desktop
// palette becomes the dark house one. If the user chose light, the state still says light while
// `desktopIsDark()` says true.
void DesktopAppearance::publish()
{
    const bool qtPaletteIsDark = isDarkPalette(m_qtPalette);
    const bool desktopDark = m_schemeDark.value_or(qtPaletteIsDark);
    m_desktopDark.setIfChanged(desktopDark);
    const bool paletteChanged
        = m_desktopPalette.setIfChanged(qtPaletteIsDark == desktopDark ? m_qtPalette : housePalette(desktopDark));
    if (paletteChanged && m_paletteFollowsDesktop)
        QApplication::setPalette(desktopPalette());
    // A forced state replaces only `m_state`; the desktop's light or dark and its palette have
    // already been updated above.
    if (m_forced) {
        m_state.setIfChanged(*m_forced);
        return;
    }
    // A portal reading of false still beats a GNOME reading of true, because only an empty portal
    // field falls through.
    m_state.setIfChanged(BarAppearanceState { m_chosenDark.value_or(desktopDark),
        m_portalContrast.value_or(m_gnomeContrast.value_or(false)) });
}

void DesktopAppearanceColourScheme::read(std::function<void(bool dark)> done)
{
    m_appearance.readDesktopDark(std::move(done));
}

// Follows the desktop's own value, so `chooseDark()` and `force()` do not trigger `changed`.
Subscription DesktopAppearanceColourScheme::subscribeToChanges(std::function<void()> changed)
{
    return m_appearance.subscribeToDesktopDark([changed = std::move(changed)](bool) { changed(); });
}

void DesktopAppearanceColourScheme::checkPermission(std::function<void(ColourSchemePermission)> done)
{
    m_switcher.checkPermission(std::move(done));
}

// Nothing is recorded here; the appearance takes the new value when it next reads the scheme.
void DesktopAppearanceColourScheme::setDark(bool dark, std::function<void(bool switched)> done)
{
    m_switcher.setDark(dark, std::move(done));
}

} // namespace tarnwick
