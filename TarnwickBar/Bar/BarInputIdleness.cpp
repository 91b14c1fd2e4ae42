/*
 * Reads the user's idle time from the X screen-saver extension over a private connection.
 * `programDisplay` takes the display's name from Qt's own connection, `open` uses such a name to
 * make a second one, and the destructor closes it. Library functions are called through tables
 * loaded on demand; a missing library, display or extension gives an empty result instead of an
 * object that cannot answer.
 */
#include <TarnwickBar/Bar/BarInputIdleness.h>

#include <TarnwickPlatform/Support/OnDemandLibrary.h>

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace tarnwick {

namespace {

// Xlib is loaded already with Qt's X11 platform; the screen-saver library is opened only when the
// program ends while its main thread is busy.
#define TARNWICK_XLIB_FUNCTIONS(X)       \
    X(openDisplay, XOpenDisplay)         \
    X(closeDisplay, XCloseDisplay)       \
    X(displayString, XDisplayString)     \
    X(defaultRoot, XDefaultRootWindow)

#define TARNWICK_SCREEN_SAVER_FUNCTIONS(X)        \
    X(queryExtension, XScreenSaverQueryExtension) \
    X(queryInfo, XScreenSaverQueryInfo)

struct XlibCalls
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_XLIB_FUNCTIONS)
};

struct ScreenSaverCalls
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_SCREEN_SAVER_FUNCTIONS)
};

} // namespace

// The tables are shared and only referred to here. The display is owned, but `BarInputIdleness`
// closes it, not this struct.
struct BarInputIdleness::Connection
{
    const XlibCalls &xlib;
    const ScreenSaverCalls &screenSaver;
    Display *display;
};

std::optional<std::string> BarInputIdleness::programDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const auto *xlib = OnDemandCalls<XlibCalls>::shared("libX11.so.6");
    if (!x11 || !x11->display() || !xlib)
        return std::nullopt;
    // Copied into a string because the characters belong to Xlib's display.
    return std::string(xlib->displayString(x11->display()));
}

std::unique_ptr<BarInputIdleness> BarInputIdleness::open(const std::string &name)
{
    const auto *xlib = OnDemandCalls<XlibCalls>::shared("libX11.so.6");
    const auto *screenSaver = OnDemandCalls<ScreenSaverCalls>::shared("libXss.so.1");
    if (!xlib || !screenSaver)
        return nullptr;
    Display *display = xlib->openDisplay(name.c_str());
    if (!display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!screenSaver->queryExtension(display, &eventBase, &errorBase)) {
        // No object owns the connection yet, so this early return has to close it.
        xlib->closeDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<BarInputIdleness>(
        new BarInputIdleness(std::make_unique<Connection>(Connection { *xlib, *screenSaver, display })));
}

BarInputIdleness::BarInputIdleness(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
}

BarInputIdleness::~BarInputIdleness()
{
    m_connection->xlib.closeDisplay(m_connection->display);
}

std::optional<std::chrono::milliseconds> BarInputIdleness::sinceLastInput() const
{
    XScreenSaverInfo info {};
    Display *display = m_connection->display;
    // A zero status means that the query failed, and `info` then holds no answer. The extension
    // counts `idle` in milliseconds, so it needs no conversion.
    if (!m_connection->screenSaver.queryInfo(display, m_connection->xlib.defaultRoot(display), &info))
        return std::nullopt;
    return std::chrono::milliseconds(info.idle);
}

} // namespace tarnwick
