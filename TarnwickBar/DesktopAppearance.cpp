/*
 * Works out whether the desktop is dark and wants high contrast, and tells subscribers when that
 * changes. Values come from the settings portal on the session bus, once by a call at construction
 * and afterwards by its change signal. Each source only stores its value and then calls publish,
 * which alone decides what subscribers see: a forced state first, then the portal, then the Qt
 * palette. Signal values are handed to the main queue before they touch the object.
 */
#include <TarnwickBar/DesktopAppearance.h>

#include <TarnwickPlatform/DBusConnection.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QPalette>

#include <systemd/sd-bus.h>

#include <string>
#include <variant>

namespace tarnwick {

namespace {

constexpr const char *portalService = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char *appearanceNamespace = "org.freedesktop.appearance";
constexpr const char *colorSchemeKey = "color-scheme";
// Contrast has its own namespace and arrives as a boolean, unlike the colour scheme's number. A
// portal that does not offer it leaves the value unset, which publish counts as off.
constexpr const char *contrastNamespace = "org.gnome.desktop.a11y.interface";
constexpr const char *contrastKey = "high-contrast";
// A portal that is not running answers at once; one that is stuck must not hold up the launch.
constexpr std::uint64_t callTimeoutMicroseconds = 2'000'000;
constexpr std::uint32_t preferDark = 1;

using SettingValue = std::variant<std::monostate, std::uint32_t, bool>;

// Reads a setting's variant; the older `Read` wraps it in a second variant.
SettingValue readSettingVariant(sd_bus_message *message)
{
    char type = 0;
    const char *contents = nullptr;
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != SD_BUS_TYPE_VARIANT || !contents)
        return {};
    const std::string inner = contents;
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) < 0)
        return {};
    SettingValue value;
    // The wrapped form recurses: a variant holding a variant holding the number 1 yields 1, and
    // each level leaves the container it entered. Other types give the empty value.
    if (inner == "v") {
        value = readSettingVariant(message);
    } else if (inner == "u") {
        std::uint32_t number = 0;
        if (sd_bus_message_read_basic(message, SD_BUS_TYPE_UINT32, &number) >= 0)
            value = number;
    } else if (inner == "b") {
        // sd-bus stores a boolean into an int, so a bool here would be too small for what it
        // writes.
        int flag = 0;
        if (sd_bus_message_read_basic(message, SD_BUS_TYPE_BOOLEAN, &flag) >= 0)
            value = flag != 0;
    }
    sd_bus_message_exit_container(message);
    return value;
}

// Gives the empty value on any failure, so callers cannot tell a missing method from a timeout or
// an unknown key.
SettingValue callSettings(sd_bus *bus, const char *method, const char *space, const char *key)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *call = nullptr;
    sd_bus_message *reply = nullptr;
    SettingValue value;
    if (sd_bus_message_new_method_call(bus, &call, portalService, portalPath, settingsInterface, method) >= 0
        && sd_bus_message_append(call, "ss", space, key) >= 0
        && sd_bus_call(bus, call, callTimeoutMicroseconds, &error, &reply) >= 0)
        value = readSettingVariant(reply);
    // Released only after the value has been copied out. When an earlier step failed these are
    // still null, which sd-bus accepts.
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return value;
}

// `ReadOne` where the portal has it, else the older `Read`.
SettingValue readSetting(sd_bus *bus, const char *space, const char *key)
{
    // Any empty result leads to the second call, and each call has its own timeout.
    SettingValue value = callSettings(bus, "ReadOne", space, key);
    if (std::holds_alternative<std::monostate>(value))
        value = callSettings(bus, "Read", space, key);
    return value;
}

struct PortalReading
{
    SettingValue colorScheme;
    SettingValue contrast;
};

} // namespace

DesktopAppearance &DesktopAppearance::shared()
{
    // Declared before the subscription that uses it, so at exit the subscription is destroyed
    // first.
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

// Without a bus both portal steps return at once, and publish still sets a state from the palette.
DesktopAppearance::DesktopAppearance(std::shared_ptr<DBusConnection> sessionBus)
    : m_bus(std::move(sessionBus)), m_alive(std::make_shared<DesktopAppearance *>(this))
{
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

// Portal changes are still stored while a state is forced, so passing nullopt goes straight to the
// latest known values.
void DesktopAppearance::force(std::optional<BarAppearanceState> forced)
{
    m_forced = forced;
    publish();
}

// Only 1 means dark; 0 and 2 both count as light.
bool DesktopAppearance::isDarkColorScheme(std::uint32_t colorScheme)
{
    return colorScheme == preferDark;
}

// Lightness runs from 0 to 255: a #2D2D2D window has 45 and is dark, #F0F0F0 has 240 and is light,
// and exactly 128 is light.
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
        return PortalReading { readSetting(bus, appearanceNamespace, colorSchemeKey),
            readSetting(bus, contrastNamespace, contrastKey) };
    });
    if (!reading)
        return;
    // A setting that gave no value of the expected type leaves its member untouched, so the
    // fallback in publish still applies.
    if (const auto *scheme = std::get_if<std::uint32_t>(&reading->colorScheme))
        m_portalDark = isDarkColorScheme(*scheme);
    if (const auto *on = std::get_if<bool>(&reading->contrast))
        m_portalContrast = *on;
}

void DesktopAppearance::followPortal()
{
    if (!m_bus)
        return;
    const std::string rule = std::string("type='signal',interface='") + settingsInterface
        + "',member='SettingChanged',path='" + portalPath + "'";
    // The handler holds a weak pointer instead of this, as a queued change may run after the
    // object is gone; the lock then fails and the change is dropped.
    std::weak_ptr<DesktopAppearance *> alive = m_alive;
    m_signalMatch = m_bus->addMatch(rule, [alive](sd_bus_message *message) {
        const char *space = nullptr;
        const char *key = nullptr;
        // Namespace and key have to be read first, since reading moves through the message and the
        // variant comes after them.
        if (sd_bus_message_read(message, "ss", &space, &key) < 0 || !space || !key)
            return;
        // The two strings belong to the message, so they are copied into one that can outlive this
        // handler.
        const std::string setting = std::string(space) + "/" + key;
        const SettingValue value = readSettingVariant(message);
        Queue::main().async([alive, setting, value] {
            const auto owner = alive.lock();
            if (!owner)
                return;
            // The signal reports every setting the portal has, so those that match neither pair
            // are ignored.
            if (setting == std::string(appearanceNamespace) + "/" + colorSchemeKey) {
                if (const auto *scheme = std::get_if<std::uint32_t>(&value))
                    (*owner)->portalDarkChanged(isDarkColorScheme(*scheme));
            } else if (setting == std::string(contrastNamespace) + "/" + contrastKey) {
                if (const auto *on = std::get_if<bool>(&value))
                    (*owner)->portalContrastChanged(*on);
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

void DesktopAppearance::publish()
{
    if (m_forced) {
        m_state.setIfChanged(*m_forced);
        return;
    }
    // The palette counts only while the portal has given no scheme: a stored false stays light
    // even with a dark palette. Without a running application there is no palette to ask, and
    // light is assumed.
    const bool paletteIsDark = qGuiApp && isDarkPalette(QGuiApplication::palette());
    m_state.setIfChanged(BarAppearanceState { m_portalDark.value_or(paletteIsDark), m_portalContrast.value_or(false) });
}

} // namespace tarnwick
