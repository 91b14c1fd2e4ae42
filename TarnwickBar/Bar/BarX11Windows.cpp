/*
 * Answers questions about other programs' windows, the window manager and the compositor over an
 * X11 connection, and turns its events into subscriptions. Most reads go through items() and
 * text(), which find properties by atoms that atom() caches and give nothing for a missing
 * property, a wrong type or a vanished window alike. Requests to the window manager go to the root
 * as messages through askWindowManager(). For changes, most observe methods first select the
 * events they need; the relay then passes what Qt reads to handle(), which emits to the
 * subscribers.
 */
#include <TarnwickBar/Bar/BarX11Windows.h>

#include <TarnwickBar/Bar/BarX11.h>
#include <TarnwickBar/Bar/BarXcbCalls.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <sys/uio.h>

namespace tarnwick {

namespace {

// One monitor of a RandR GetMonitors reply, followed by its outputs.
struct RandrMonitor
{
    // These fields mirror the wire: 24 bytes without padding, which screens() copies and steps
    // over by sizeof.
    xcb_atom_t name;
    std::uint8_t primary;
    std::uint8_t automatic;
    std::uint16_t outputCount;
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t widthMillimetres;
    std::uint32_t heightMillimetres;
};

// XFixes' SelectionNotify event.
struct SelectionNotifyEvent
{
    std::uint8_t response_type;
    std::uint8_t subtype;
    std::uint16_t sequence;
    xcb_window_t window;
    xcb_window_t owner;
    xcb_atom_t selection;
};

// XInput 2's XISelectEvents request after its first four bytes, which libxcb fills, selecting
// one mask of one word for one device.
struct XISelectOneMask
{
    std::uint8_t header[4];
    xcb_window_t window;
    std::uint16_t maskCount;
    std::uint16_t pad;
    std::uint16_t device;
    std::uint16_t maskWords;
    std::uint32_t mask;
};

constexpr std::uint8_t xiSelectEvents = 46;
constexpr std::uint16_t xiAllMasterDevices = 1;
// Serves both as the bit number in the selection mask and as the event type that handle()
// compares.
constexpr std::uint16_t xiRawButtonPress = 15;

constexpr std::uint32_t iconicState = 3;
// Marks a request as coming from a pager, which window managers treat as the user's direct wish;
// one from an ordinary application may be refused as focus stealing.
constexpr std::uint32_t pagerSource = 2;
constexpr std::uint32_t selectionOwnerChanges = 1 | 2 | 4; // set owner, owner destroyed, owner's client closed
constexpr std::uint32_t largestPropertyItems = 1 << 16;
constexpr std::uint32_t xfixesSelectionNotify = 0;

} // namespace

namespace {

// Hands the events Qt reads from its X11 connection to the application's windows reader.
class BarX11EventRelay : public QAbstractNativeEventFilter
{
public:
    explicit BarX11EventRelay(BarX11Windows &windows) : m_windows(windows) { }

    // Lets Qt see the event even when handle() used it, as Qt's own windows live on the same
    // connection; returning true would take it from them.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType == "xcb_generic_event_t")
            m_windows.handle(static_cast<const xcb_generic_event_t *>(message));
        return false;
    }

private:
    BarX11Windows &m_windows;
};

} // namespace

// Made on the first call and kept for the process, a null result included, so that call has to
// come after the application has its platform. The caller does not own the pointer.
BarX11Windows *BarX11Windows::current()
{
    // The relay goes before the windows it feeds, and takes itself off the application if there
    // still is one.
    struct Relayed
    {
        std::unique_ptr<BarX11Windows> windows;
        std::unique_ptr<BarX11EventRelay> relay;
    };
    static const Relayed relayed = [] {
        Relayed made;
        const auto display = BarX11Display::current();
        made.windows = display ? forConnection(display->connection()) : nullptr;
        if (made.windows) {
            made.relay = std::make_unique<BarX11EventRelay>(*made.windows);
            QCoreApplication::instance()->installNativeEventFilter(made.relay.get());
        }
        return made;
    }();
    return relayed.windows.get();
}

// Installs no relay: whoever makes a reader this way has to pass the connection's events to
// handle() for the observers to be told.
std::unique_ptr<BarX11Windows> BarX11Windows::forConnection(xcb_connection_t *connection)
{
    const BarXcbCalls *calls = BarXcbCalls::load();
    if (!connection || !calls)
        return nullptr;
    return std::unique_ptr<BarX11Windows>(new BarX11Windows(connection, *calls));
}

BarX11Windows::BarX11Windows(xcb_connection_t *connection, const BarXcbCalls &calls)
    : m_connection(connection)
    , m_calls(calls)
{
    if (const xcb_setup_t *setup = m_calls.getSetup(m_connection)) {
        const xcb_screen_iterator_t screens = m_calls.roots(setup);
        if (screens.rem > 0)
            m_root = screens.data->root;
    }
}

BarX11Windows::~BarX11Windows() = default;

// A name that nobody has interned yet gives none when `create` is false, and that answer is not
// cached, since another program may intern the name later.
xcb_atom_t BarX11Windows::atom(std::string_view name, bool create) const
{
    if (const auto known = m_atoms.find(std::string(name)); known != m_atoms.end())
        return known->second;
    const xcb_atom_t atom = m_calls.atom(m_connection, name, create);
    // Atoms live as long as the server: one round trip per name.
    if (atom != XCB_ATOM_NONE)
        m_atoms.emplace(std::string(name), atom);
    return atom;
}

// Gives a property's 32-bit values in order. An empty list also stands for a failed read, so
// callers take it as no answer.
std::vector<std::uint32_t> BarX11Windows::items(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    if (property == XCB_ATOM_NONE)
        return {};
    const auto reply = m_calls.readProperty(m_connection, window, property, type, largestPropertyItems);
    if (!reply || reply->type != type || reply->format != 32)
        return {};
    const auto count = static_cast<std::size_t>(m_calls.propertyValueLength(reply.get())) / sizeof(std::uint32_t);
    std::vector<std::uint32_t> values(count);
    std::memcpy(values.data(), m_calls.propertyValue(reply.get()), count * sizeof(std::uint32_t));
    return values;
}

// Returns the bytes as stored, unconverted and with any NULs inside, which applicationID() needs
// to split WM_CLASS. Other text types, such as COMPOUND_TEXT, give none.
std::optional<std::string> BarX11Windows::text(xcb_window_t window, std::string_view name) const
{
    const xcb_atom_t property = atom(name, false);
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    const auto reply
        = m_calls.readProperty(m_connection, window, property, XCB_GET_PROPERTY_TYPE_ANY, largestPropertyItems);
    if (!reply || reply->format != 8 || (reply->type != XCB_ATOM_STRING && reply->type != atom("UTF8_STRING")))
        return std::nullopt;
    return std::string(static_cast<const char *>(m_calls.propertyValue(reply.get())),
        static_cast<std::size_t>(m_calls.propertyValueLength(reply.get())));
}

// Tries the explicit ids before the window class, and an empty one counts as missing. For a
// WM_CLASS of "term", NUL, "Term", NUL, the first NUL is at 4, the text from 5 on is "Term" with
// its NUL, and the second cut leaves "Term".
std::optional<std::string> BarX11Windows::applicationID(xcb_window_t window) const
{
    for (const std::string_view name : { "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE" }) {
        if (auto id = text(window, name); id && !id->empty())
            return id;
    }
    // WM_CLASS holds the instance and then the class, each ended by a NUL.
    const auto classes = text(window, "WM_CLASS");
    if (!classes)
        return std::nullopt;
    const auto instanceEnd = classes->find('\0');
    if (instanceEnd == std::string::npos)
        return std::nullopt;
    std::string name = classes->substr(instanceEnd + 1);
    name = name.substr(0, name.find('\0'));
    return name.empty() ? std::nullopt : std::optional(name);
}

// A window that states no type counts as normal. Of several types, which are listed by preference,
// the first decides.
bool BarX11Windows::isNormal(xcb_window_t window) const
{
    const auto types = items(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    return types.empty() || types.front() == atom("_NET_WM_WINDOW_TYPE_NORMAL");
}

bool BarX11Windows::hasProperty(xcb_window_t window, std::string_view name) const
{
    const xcb_atom_t property = atom(name, false);
    if (property == XCB_ATOM_NONE)
        return false;
    // Asks for no data, as the type alone tells: the server answers none for a property that does
    // not exist.
    const auto reply = m_calls.readProperty(m_connection, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0);
    return reply && reply->type != XCB_ATOM_NONE;
}

bool BarX11Windows::supports(std::string_view name) const
{
    const xcb_atom_t wanted = atom(name, false);
    if (wanted == XCB_ATOM_NONE)
        return false;
    const auto supported = items(m_root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), wanted) != supported.end();
}

// The window manager writes 0 where it means no window, as _NET_ACTIVE_WINDOW may hold, so that
// counts as none too.
std::optional<xcb_window_t> BarX11Windows::window(std::string_view property) const
{
    const auto found = items(m_root, atom(property), XCB_ATOM_WINDOW);
    if (found.empty() || found.front() == XCB_WINDOW_NONE)
        return std::nullopt;
    return found.front();
}

std::vector<xcb_window_t> BarX11Windows::windows(std::string_view property) const
{
    return items(m_root, atom(property), XCB_ATOM_WINDOW);
}

std::optional<xcb_window_t> BarX11Windows::activeWindow() const
{
    return window("_NET_ACTIVE_WINDOW");
}

std::optional<std::uint32_t> BarX11Windows::processID(xcb_window_t window) const
{
    const auto found = items(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::vector<xcb_window_t> BarX11Windows::clients() const
{
    return windows("_NET_CLIENT_LIST");
}

std::vector<xcb_window_t> BarX11Windows::stacking() const
{
    return windows("_NET_CLIENT_LIST_STACKING");
}

bool BarX11Windows::isDesktopPart(xcb_window_t window) const
{
    const auto types = items(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    const std::array desktopTypes { atom("_NET_WM_WINDOW_TYPE_DOCK"), atom("_NET_WM_WINDOW_TYPE_DESKTOP") };
    return std::any_of(types.begin(), types.end(), [&](std::uint32_t type) {
        return std::find(desktopTypes.begin(), desktopTypes.end(), type) != desktopTypes.end();
    });
}

// Gives the window with its decorations, in root coordinates. A client of 800 by 600 at (105, 120)
// with extents 5, 5, 20, 5 gives (100, 100) and 810 by 625. Without the extents, the client area
// itself is returned.
std::optional<QRect> BarX11Windows::frame(xcb_window_t window) const
{
    const auto geometry = m_calls.readGeometry(m_connection, window);
    if (!geometry)
        return std::nullopt;
    QRect rectangle(0, 0, geometry->width, geometry->height);
    xcb_translate_coordinates_reply_t *origin
        = m_calls.translateReply(m_connection, m_calls.translate(m_connection, window, m_root, 0, 0), nullptr);
    if (!origin)
        return std::nullopt;
    rectangle.moveTopLeft(QPoint(origin->dst_x, origin->dst_y));
    free(origin);
    // Left, right, top, bottom: the decorations the window manager adds around the client.
    const auto extents = items(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    // The property goes left, right, top, bottom, while adjust() takes left, top, right, bottom,
    // hence the order 0, 2, 1, 3.
    if (extents.size() == 4)
        rectangle.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    return rectangle;
}

std::vector<QRect> BarX11Windows::screens() const
{
    std::vector<QRect> found;
    if (m_calls.getMonitors) {
        BarRandrMonitorsReply *reply
            = m_calls.getMonitorsReply(m_connection, m_calls.getMonitors(m_connection, m_root, 1), nullptr);
        if (reply) {
            // The monitors follow the reply's fixed part, each with its list of outputs.
            const auto *cursor = reinterpret_cast<const std::uint8_t *>(reply + 1);
            const auto *end = reinterpret_cast<const std::uint8_t *>(reply) + 32 + std::size_t(reply->length) * 4;
            // Besides the count, the reply's own length bounds the loop, so a count larger than
            // the data does not lead past its end.
            for (std::uint32_t index = 0; index < reply->monitorCount && cursor + sizeof(RandrMonitor) <= end; ++index) {
                RandrMonitor monitor;
                std::memcpy(&monitor, cursor, sizeof monitor);
                const QRect area(monitor.x, monitor.y, monitor.width, monitor.height);
                // Puts the primary monitor first, so callers find it at the front wherever the
                // server listed it.
                if (monitor.primary)
                    found.insert(found.begin(), area);
                else
                    found.push_back(area);
                // A monitor with two outputs takes 24 + 2 * 4 = 32 bytes.
                cursor += sizeof(RandrMonitor) + std::size_t(monitor.outputCount) * 4;
            }
            free(reply);
        }
    }
    // Without RandR, or with no monitor in its answer, the whole root counts as one screen.
    if (found.empty()) {
        if (const auto whole = frame(m_root))
            found.push_back(*whole);
    }
    return found;
}

// The property's type is the WM_STATE atom itself, so one atom serves for both.
std::optional<std::uint32_t> BarX11Windows::wmState(xcb_window_t window) const
{
    const xcb_atom_t state = atom("WM_STATE");
    const auto found = items(window, state, state);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

// A window without WM_STATE gives an empty optional, which equals no number, so it is not iconic.
bool BarX11Windows::isIconic(xcb_window_t window) const
{
    return wmState(window) == iconicState;
}

void BarX11Windows::iconify(xcb_window_t window) const
{
    askWindowManager(window, "WM_CHANGE_STATE", { iconicState });
}

void BarX11Windows::activate(xcb_window_t window) const
{
    askWindowManager(window, "_NET_ACTIVE_WINDOW", { pagerSource, XCB_CURRENT_TIME });
}

std::optional<std::uint32_t> BarX11Windows::currentDesktop() const
{
    const auto found = items(m_root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

void BarX11Windows::moveToCurrentDesktop(xcb_window_t window) const
{
    constexpr std::uint32_t applicationSource = 1;
    if (const auto desktop = currentDesktop())
        askWindowManager(window, "_NET_WM_DESKTOP", { *desktop, applicationSource });
}

std::optional<std::string> BarX11Windows::windowManagerName() const
{
    const std::optional<xcb_window_t> check = window("_NET_SUPPORTING_WM_CHECK");
    if (!check)
        return std::nullopt;
    return text(*check, "_NET_WM_NAME");
}

// The message goes to the root, where the window manager listens, while `window` inside it says
// which one is meant. `data` may hold up to five values, the size of data32; those not given stay
// zero. There is no flush() here, so a caller that needs the request to leave at once makes one.
void BarX11Windows::askWindowManager(
    xcb_window_t window, std::string_view request, std::initializer_list<std::uint32_t> data) const
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(request);
    std::copy(data.begin(), data.end(), message.data.data32);
    m_calls.sendEvent(m_connection, 0, m_root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
}

// Screen 0 gives _NET_WM_CM_S0, the selection that a compositing manager owns while it runs.
xcb_atom_t BarX11Windows::compositorSelection() const
{
    return atom("_NET_WM_CM_S" + std::to_string(m_screenNumber));
}

bool BarX11Windows::hasCompositor() const
{
    xcb_get_selection_owner_reply_t *reply = m_calls.getSelectionOwnerReply(m_connection,
        m_calls.getSelectionOwner(m_connection, compositorSelection()), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

// Support may be announced in _NET_SUPPORTED or as a property on the root, and it counts only
// while a compositor is there to draw it. Once watchRoot() has run, handle() emits rootChanged
// when one of these three changes, as the answer may then differ.
bool BarX11Windows::offersBlurBehind() const
{
    constexpr std::string_view blur = "_KDE_NET_WM_BLUR_BEHIND_REGION";
    return hasCompositor() && (supports(blur) || hasProperty(m_root, blur));
}

void BarX11Windows::setBlurBehind(xcb_window_t window, const std::vector<QRect> &rectangles) const
{
    const xcb_atom_t property = atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
    // The property is removed rather than written empty, as KWin takes an empty one to mean the
    // whole window.
    if (rectangles.empty()) {
        m_calls.deleteProperty(m_connection, window, property);
        return;
    }
    std::vector<std::uint32_t> values;
    for (const QRect &rectangle : rectangles) {
        values.insert(values.end(), { std::uint32_t(rectangle.x()), std::uint32_t(rectangle.y()),
                                        std::uint32_t(rectangle.width()), std::uint32_t(rectangle.height()) });
    }
    m_calls.replaceProperty(m_connection, window, property, XCB_ATOM_CARDINAL, values);
}

// Selects the root's property changes and the compositor selection's owner changes, once for all
// observers; handle() passes over both until this has run.
void BarX11Windows::watchRoot()
{
    if (std::exchange(m_watching, true))
        return;
    // The root's event mask is per client and Qt's connection already has one: add to it.
    xcb_get_window_attributes_reply_t *attributes
        = m_calls.getAttributesReply(m_connection, m_calls.getAttributes(m_connection, m_root), nullptr);
    // Writing the mask replaces the one before, so without the old bits Qt would stop getting its
    // own root events.
    const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    free(attributes);
    m_calls.changeAttributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    if (m_calls.selectSelectionInput) {
        constexpr std::string_view extension = "XFIXES";
        xcb_query_extension_reply_t *present = m_calls.queryExtensionReply(m_connection,
            m_calls.queryExtension(m_connection, static_cast<uint16_t>(extension.size()), extension.data()), nullptr);
        if (present && present->present) {
            m_selectionEvent = static_cast<std::uint8_t>(present->first_event + xfixesSelectionNotify);
            // The server takes no other XFixes request from a client before it told its version.
            free(m_calls.xfixesQueryVersionReply(m_connection, m_calls.xfixesQueryVersion(m_connection, 5, 0), nullptr));
            m_calls.selectSelectionInput(m_connection, m_root, compositorSelection(), selectionOwnerChanges);
        }
        free(present);
    }
    flush();
}

// Tells whether the active window is one of the caller's. `ownNamed` belongs to this one
// subscription and stays true once an own window was active. Say window 7 is own: when it is
// named, the observer gets true; if then no window is active and the focus is on a foreign window
// 3, it gets false. Had 7 not been named before, or were the focus on no window, nothing would be
// told.
Subscription BarX11Windows::observeActivation(
    std::function<bool(xcb_window_t)> isOwn, std::function<void(bool active)> observer)
{
    watchRoot();
    return m_activeWindowChanged.subscribe(
        [this, isOwn = std::move(isOwn), observer = std::move(observer), ownNamed = false]() mutable {
            if (const std::optional<xcb_window_t> active = activeWindow()) {
                ownNamed = ownNamed || isOwn(*active);
                observer(isOwn(*active));
                return;
            }
            // No active window: on its way between two windows the keyboard is on none, while a
            // click on the bare root leaves it on a window of the window manager's own. Mutter
            // leaves it there too as a window of the program goes before the next one it shows
            // has the keyboard: that counts only once the next one was named.
            if (const std::optional<xcb_window_t> focus = inputFocus(); ownNamed && focus && !isOwn(*focus))
                observer(false);
        });
}

Subscription BarX11Windows::observeActiveWindow(std::function<void(std::optional<xcb_window_t>)> named)
{
    watchRoot();
    return m_activeWindowChanged.subscribe([this, named = std::move(named)] { named(activeWindow()); });
}

// Tells of button presses over other programs' windows too. Without XInput the subscription is
// still made but stays silent, and the next call tries the selection again.
Subscription BarX11Windows::observePresses(std::function<void()> pressed)
{
    if (!m_inputExtension)
        selectRawPresses();
    return m_pressed.subscribe(std::move(pressed));
}

// Selects no events itself: the window's ConfigureNotify must already reach this connection, as it
// does for Qt's own windows.
Subscription BarX11Windows::observeSizes(xcb_window_t window, std::function<void(QSize)> applied)
{
    return m_configured.subscribe([window, applied = std::move(applied)](xcb_window_t configured, QSize size) {
        if (configured == window)
            applied(size);
    });
}

// Builds the XInput request by hand. The extension record is static because libxcb stores the id
// it gives the extension in it. Without XInput, m_inputExtension stays unset.
void BarX11Windows::selectRawPresses()
{
    constexpr std::string_view extension = "XInputExtension";
    const BarXcbReply<xcb_query_extension_reply_t> present(m_calls.queryExtensionReply(m_connection,
        m_calls.queryExtension(m_connection, static_cast<uint16_t>(extension.size()), extension.data()), nullptr));
    if (!present || !present->present)
        return;
    // Qt's X11 platform has already told the server which XInput version it speaks on this
    // connection, as XInput 2 asks before its first request.
    static xcb_extension_t input { "XInputExtension", 0 };
    XISelectOneMask request {};
    request.window = m_root;
    request.maskCount = 1;
    request.device = xiAllMasterDevices;
    request.maskWords = 1;
    request.mask = 1u << xiRawButtonPress;
    // libxcb uses the two entries before the pointer it is given for its own data, so the request
    // goes third and parts + 2 is passed.
    iovec parts[3] {};
    parts[2] = { &request, sizeof request };
    const xcb_protocol_request_t described { 1, &input, xiSelectEvents, 1 };
    m_calls.sendRequest(m_connection, 0, parts + 2, &described);
    flush();
    // Marks the selection as done for observePresses() and lets handle() tell XInput's events from
    // those of other extensions.
    m_inputExtension = present->major_opcode;
}

Subscription BarX11Windows::observeDesktopSwitches(std::function<void()> changed)
{
    watchRoot();
    // The value that handle() compares the next change with, read after watchRoot() so that a
    // switch from then on brings an event.
    m_knownDesktop = currentDesktop();
    return m_desktopSwitched.subscribe(std::move(changed));
}

std::optional<xcb_window_t> BarX11Windows::inputFocus() const
{
    const BarXcbReply<xcb_get_input_focus_reply_t> reply(
        m_calls.getInputFocusReply(m_connection, m_calls.getInputFocus(m_connection), nullptr));
    if (!reply || reply->focus == XCB_INPUT_FOCUS_NONE || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    return reply->focus;
}

bool BarX11Windows::isOwnWindow(xcb_window_t window)
{
    const auto windows = QGuiApplication::topLevelWindows();
    // winId() would create a native window for one that has none, so handle() is tested first.
    return std::ranges::any_of(windows, [window](const QWindow *own) { return own->handle() && own->winId() == window; });
}

// Sorts one event to the observers. True says that it was a press or a root change used here; the
// relay does not look at it. Presses and sizes come before the m_watching test, as their observers
// do not call watchRoot().
bool BarX11Windows::handle(const xcb_generic_event_t *event)
{
    if (!event)
        return false;
    // The top bit marks an event sent by another client, such as the ConfigureNotify a window
    // manager sends after a move: 150 & 0x7F is 22, the plain type.
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_GE_GENERIC && m_inputExtension) {
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        if (generic->extension != *m_inputExtension || generic->event_type != xiRawButtonPress)
            return false;
        m_pressed.emit();
        return true;
    }
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        m_configured.emit(notify->window, QSize(notify->width, notify->height));
        return false;
    }
    if (!m_watching)
        return false;
    bool changed = false;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // The event names the property but not its value, so subscribers read it anew.
        if (notify->window == m_root && notify->atom == atom("_NET_ACTIVE_WINDOW")) {
            m_activeWindowChanged.emit();
            return true;
        }
        // A window manager may set the same desktop again; only a switch counts.
        if (notify->window == m_root && notify->atom == atom("_NET_CURRENT_DESKTOP")) {
            const std::optional<std::uint32_t> desktop = currentDesktop();
            // The new value is stored before the observers run; from 2 to 2 nothing is told, from
            // 2 to 3 the switch is.
            if (std::exchange(m_knownDesktop, desktop) != desktop)
                m_desktopSwitched.emit();
            return true;
        }
        changed = notify->window == m_root
            && (notify->atom == atom("_NET_SUPPORTED") || notify->atom == atom("_KDE_NET_WM_BLUR_BEHIND_REGION"));
    } else if (m_selectionEvent && type == *m_selectionEvent) {
        // The new owner is not looked at, since a compositor's coming and its going both count as
        // a change.
        const auto *notify = reinterpret_cast<const SelectionNotifyEvent *>(event);
        changed = notify->selection == compositorSelection();
    }
    if (changed)
        rootChanged.emit();
    return changed;
}

void BarX11Windows::flush() const
{
    m_calls.flush(m_connection);
}

} // namespace tarnwick
