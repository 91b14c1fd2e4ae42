#include <TarnwickKit/Interface/TextCursorBlinkRest.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>

#include <algorithm>
#include <utility>
#include <variant>

namespace tarnwick {

namespace {

constexpr const char *gnomeInterface = "org.gnome.desktop.interface";
constexpr const char *blinkKey = "cursor-blink";
constexpr const char *blinkTimeoutKey = "cursor-blink-timeout";

} // namespace

TextCursorBlinkRest::Desktop TextCursorBlinkRest::readDesktop(sd_bus *bus)
{
    Desktop desktop;
    const auto blinks = DesktopPortalSettings::read(bus, gnomeInterface, blinkKey);
    if (const auto *value = std::get_if<bool>(&blinks))
        desktop.blinks = *value;
    const auto timeout = DesktopPortalSettings::read(bus, gnomeInterface, blinkTimeoutKey);
    if (const auto *value = std::get_if<std::int32_t>(&timeout))
        desktop.timeoutSeconds = *value;
    return desktop;
}

TextCursorBlinkRest::Desktop TextCursorBlinkRest::readDesktop(DBusConnection &sessionBus)
{
    return sessionBus.performAndWait([](sd_bus *bus) { return readDesktop(bus); })
        .value_or(Desktop {});
}

TextCursorBlinkRest::Desktop TextCursorBlinkRest::sessionDesktop()
{
    const auto bus = DBusConnection::open(BusKind::session);
    return bus ? readDesktop(*bus) : Desktop {};
}

void TextCursorBlinkRest::install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    // Lives as long as the application, which takes it down.
    auto *rest = new TextCursorBlinkRest(Desktop {}, Clock::system());
    rest->setParent(qApp);
    // A portal started on demand may take a while to answer: the program starts with GTK's
    // defaults and takes the desktop's word when it comes, off the main thread.
    rest->m_reading = DBusConnection::open(BusKind::session);
    if (!rest->m_reading)
        return;
    rest->m_reading->perform([target = QPointer<TextCursorBlinkRest>(rest)](sd_bus *bus) {
        Queue::main().async([target, desktop = readDesktop(bus)] {
            if (!target)
                return;
            target->follow(desktop);
            target->m_reading.reset();
        });
    });
}

TextCursorBlinkRest::TextCursorBlinkRest(Desktop desktop, const Clock &clock)
    : m_clock(clock)
    , m_platformFlashTime(QGuiApplication::styleHints()->cursorFlashTime())
{
    follow(desktop);
}

void TextCursorBlinkRest::follow(Desktop desktop)
{
    m_desktop = desktop;
    qApp->removeEventFilter(this);
    if (m_pendingRest)
        m_pendingRest->cancel();
    m_pendingRest.reset();
    if (m_platformFlashTime <= 0)
        return;
    if (!m_desktop.blinks) {
        rest();
        return;
    }
    // GTK takes a timeout of 0 or less as blinking for ever.
    if (m_desktop.timeoutSeconds <= 0) {
        blinkAgain();
        return;
    }
    qApp->installEventFilter(this);
    wake();
}

TextCursorBlinkRest::~TextCursorBlinkRest()
{
    if (m_pendingRest)
        m_pendingRest->cancel();
    // With the application going, its style hints may be gone already.
    if (m_resting && qApp)
        QGuiApplication::styleHints()->setCursorFlashTime(m_platformFlashTime);
}

bool TextCursorBlinkRest::eventFilter(QObject *watched, QEvent *event)
{
    if (isUserInput(watched, event))
        wake();
    return false;
}

// GTK blinks again on keys, clicks and focus, not on the pointer passing over.
bool TextCursorBlinkRest::isUserInput(const QObject *watched, const QEvent *event)
{
    switch (event->type()) {
    // Qt asks about a shortcut before every key, and sends no key press for one a shortcut takes.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    case QEvent::FocusIn:
        return watched->isWindowType();
    default:
        return false;
    }
}

void TextCursorBlinkRest::blinkAgain()
{
    if (std::exchange(m_resting, false))
        QGuiApplication::styleHints()->setCursorFlashTime(m_platformFlashTime);
}

void TextCursorBlinkRest::wake()
{
    blinkAgain();
    m_lastInput = m_clock.now();
    if (!m_pendingRest)
        restAfter(m_desktop.timeoutSeconds);
}

void TextCursorBlinkRest::restAfter(double seconds)
{
    m_pendingRest = Queue::main().asyncAfter(seconds, [this] { restIfIdle(); });
}

void TextCursorBlinkRest::restIfIdle()
{
    const double timeout = m_desktop.timeoutSeconds;
    const double left = timeout - m_clock.now().secondsSince(m_lastInput);
    // A clock set back counts from now.
    if (left > 0)
        restAfter(std::min(left, timeout));
    else
        rest();
}

void TextCursorBlinkRest::rest()
{
    m_pendingRest.reset();
    m_resting = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

} // namespace tarnwick
