/*
 * Connects the kit's blur, compositing and settings-guide services to what the X11 window manager
 * publishes. `installDesktopWindowServices` looks up the current `BarX11Windows` and hands it to
 * objects that last as long as the program. The blur and compositing objects each keep one
 * yes-or-no answer, read it again when the root window changes, and signal only when it flips. The
 * guide's functions keep no answer of their own and ask at each call.
 */
#include <TarnwickBar/Bar/BarDesktopWindows.h>

#include <TarnwickBar/Bar/BarX11.h>
#include <TarnwickBar/Bar/BarX11Windows.h>

#include <QWidget>

#include <cstdlib>
#include <utility>

#include <syslog.h>
#include <systemd/sd-journal.h>

namespace tarnwick {

namespace {

constexpr const char *settingsAppIdentifier = "org.gnome.Settings";

bool waylandSession()
{
    // A variable that is set but empty counts as no Wayland session, like an unset one.
    const char *display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

} // namespace

BarX11WindowBlur::BarX11WindowBlur(BarX11Windows &windows, NativeWindow nativeWindow)
    : m_windows(windows)
    , m_nativeWindow(std::move(nativeWindow))
{
    // Watching and subscribing come before the first read, so a change in between is not lost: it
    // shows in the read or arrives as a signal.
    m_windows.watchRoot();
    m_root = m_windows.rootChanged.subscribe([this] { rootChanged(); });
    m_offered = m_windows.offersBlurBehind();
}

Subscription BarX11WindowBlur::subscribeToChanges(std::function<void()> changed)
{
    return m_changed.subscribe(std::move(changed));
}

void BarX11WindowBlur::setBlurBehind(QWidget &window, const std::vector<QRect> &rectangles)
{
    const xcb_window_t native = m_nativeWindow(window);
    if (native == XCB_WINDOW_NONE)
        return;
    // Device pixels: the compositor reads the region in the window's own pixels.
    const double scale = window.devicePixelRatioF();
    std::vector<QRect> pixels;
    // `toAlignedRect` rounds outward, so pixels covered in part are blurred too: at scale 1.5 a
    // rectangle at x 1, 3 wide, spans 1.5 to 6 and becomes x 1, width 5.
    for (const QRect &rectangle : rectangles)
        pixels.push_back(QRectF(rectangle.x() * scale, rectangle.y() * scale, rectangle.width() * scale,
            rectangle.height() * scale).toAlignedRect());
    m_windows.setBlurBehind(native, pixels);
    m_windows.flush();
}

void BarX11WindowBlur::rootChanged()
{
    const bool offered = m_windows.offersBlurBehind();
    if (offered == m_offered)
        return;
    // The answer is stored before the signal goes out, so a subscriber that calls `isOffered()`
    // from its callback reads the new value.
    m_offered = offered;
    m_changed.emit();
}

BarX11Compositing::BarX11Compositing(BarX11Windows &windows)
    : m_windows(windows)
{
    m_windows.watchRoot();
    m_root = m_windows.rootChanged.subscribe([this] { rootChanged(); });
    m_composited = m_windows.hasCompositor();
}

Subscription BarX11Compositing::subscribeToChanges(std::function<void()> changed)
{
    return m_changed.subscribe(std::move(changed));
}

bool BarX11Compositing::shapeInDevicePixels(QWidget &window, const QRegion &devicePixels)
{
    // Without an X11 display the result is false and no shape is set. `winId()` gives the widget a
    // native window if it had none.
    const auto display = BarX11Display::current();
    return display && display->setBoundingRegion(static_cast<xcb_window_t>(window.winId()), devicePixels);
}

void BarX11Compositing::rootChanged()
{
    const bool composited = m_windows.hasCompositor();
    if (composited == m_composited)
        return;
    m_composited = composited;
    m_changed.emit();
}

SystemSettingsGuide::Services x11GuideServices(const BarX11Windows &windows)
{
    // The functions below hold `windows` by reference, so it must outlive the services returned.
    SystemSettingsGuide::Services services;
    services.settingsAppIdentifier = settingsAppIdentifier;
    services.frontmostApplication = [&windows]() -> std::optional<std::string> {
        const auto active = windows.activeWindow();
        return active ? windows.applicationID(*active) : std::nullopt;
    };
    services.processIdentifier = [&windows](const std::string &identifier) -> std::optional<std::int64_t> {
        for (const xcb_window_t window : windows.clients()) {
            // A window without an application identifier fails this comparison too. A match
            // without a process id does not end the search, as another window of the same
            // application may have one.
            if (windows.applicationID(window) != identifier)
                continue;
            if (const auto pid = windows.processID(window))
                return *pid;
        }
        return std::nullopt;
    };
    services.windowList = [&windows]() -> std::optional<std::vector<SystemSettingsWindowEntry>> {
        auto stacking = windows.stacking();
        // An empty stacking list is reported as no answer, not as a desktop without windows.
        if (stacking.empty())
            return std::nullopt;
        std::vector<SystemSettingsWindowEntry> entries;
        // Front to back, on-screen windows only.
        for (auto window = stacking.rbegin(); window != stacking.rend(); ++window) {
            if (windows.isIconic(*window))
                continue;
            SystemSettingsWindowEntry entry;
            if (const auto pid = windows.processID(*window))
                entry.ownerPID = *pid;
            entry.layer = windows.isNormal(*window) ? 0 : 1;
            if (const auto frame = windows.frame(*window))
                entry.bounds = std::vector<std::pair<std::string, double>> { { "X", frame->x() },
                    { "Y", frame->y() }, { "Width", frame->width() }, { "Height", frame->height() } };
            entries.push_back(std::move(entry));
        }
        return entries;
    };
    services.screens = [&windows] {
        // y up from the primary screen's bottom edge, the guide's own space.
        const auto screens = windows.screens();
        std::vector<QRectF> frames;
        const double primaryHeight = screens.empty() ? 0 : screens.front().height();
        // The first screen listed is taken as the primary. With a primary 1080 high, a screen at y
        // 0 that is 1200 high gets 1080 - 0 - 1200 = -120, so its bottom lies 120 below the
        // primary's.
        for (const QRect &screen : screens)
            frames.emplace_back(screen.x(), primaryHeight - screen.y() - screen.height(), screen.width(), screen.height());
        return frames;
    };
    return services;
}

void installDesktopWindowServices()
{
    static bool installed = false;
    // The flag is set before the lookup, so a first call that finds no window manager is not tried
    // again later.
    if (std::exchange(installed, true))
        return;
    BarX11Windows *windows = BarX11Windows::current();
    if (!windows) {
        sd_journal_print(LOG_INFO, "no X11 window manager to ask: glass without blur, settings guide idle");
        return;
    }
    // Static because the kit is given its address, and local so that it is made only once a window
    // manager has been found.
    static BarX11WindowBlur blur(*windows, [](QWidget &window) { return static_cast<xcb_window_t>(window.winId()); });
    WindowBlurService::install(&blur);
    // A Wayland compositor composites its XWayland windows whoever holds the X11 selection.
    if (!waylandSession()) {
        static BarX11Compositing compositing(*windows);
        WindowCompositing::install(&compositing);
    }
    SystemSettingsGuide::installSystemServices(x11GuideServices(*windows));
    sd_journal_print(LOG_INFO, "the glass and the settings guide read the X11 window manager");
}

void bringToUser(QWidget &window)
{
    BarX11Windows *windows = BarX11Windows::current();
    if (windows && window.isVisible()) {
        windows->moveToCurrentDesktop(static_cast<xcb_window_t>(window.winId()));
        // Flushed so that the move leaves for the server before Qt is asked to raise and activate;
        // left in the buffer, it could arrive after them.
        windows->flush();
    }
    window.raise();
    window.activateWindow();
}

} // namespace tarnwick
