#include <TarnwickBar/Bar/BarX11Windows.h>

#include <TarnwickBar/Bar/BarX11.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <dlfcn.h>

namespace tarnwick {

// The RandR and XFixes requests used here, declared by their wire layout: the extensions' own
// development headers are not needed to call into the libraries Qt already loaded.
namespace {

struct RandrCookie
{
    unsigned int sequence;
};

struct RandrMonitorsReply
{
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint32_t timestamp;
    std::uint32_t monitorCount;
    std::uint32_t outputCount;
    std::uint8_t pad1[12];
};

struct RandrMonitor
{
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

struct VersionCookie
{
    unsigned int sequence;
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

using RandrGetMonitors = RandrCookie (*)(xcb_connection_t *, xcb_window_t, std::uint8_t);
using RandrGetMonitorsReply = RandrMonitorsReply *(*)(xcb_connection_t *, RandrCookie, xcb_generic_error_t **);
using XFixesQueryVersion = VersionCookie (*)(xcb_connection_t *, std::uint32_t, std::uint32_t);
using XFixesQueryVersionReply = void *(*)(xcb_connection_t *, VersionCookie, xcb_generic_error_t **);
using XFixesSelectSelectionInput = xcb_void_cookie_t (*)(xcb_connection_t *, xcb_window_t, xcb_atom_t, std::uint32_t);

constexpr std::uint32_t iconicState = 3;
constexpr std::uint32_t pagerSource = 2;
constexpr std::uint32_t selectionOwnerChanges = 1 | 2 | 4; // set owner, owner destroyed, owner's client closed
constexpr std::uint32_t largestPropertyItems = 1 << 16;
constexpr std::uint32_t xfixesSelectionNotify = 0;

template<typename Call> bool lookUp(void *library, const char *name, Call &call)
{
    call = library ? reinterpret_cast<Call>(dlsym(library, name)) : nullptr;
    return call != nullptr;
}

} // namespace

struct BarX11WindowCalls
{
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_get_property) getProperty = nullptr;
    decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) propertyValue = nullptr;
    decltype(&xcb_get_property_value_length) propertyValueLength = nullptr;
    decltype(&xcb_change_property) changeProperty = nullptr;
    decltype(&xcb_delete_property) deleteProperty = nullptr;
    decltype(&xcb_send_event) sendEvent = nullptr;
    decltype(&xcb_get_geometry) getGeometry = nullptr;
    decltype(&xcb_get_geometry_reply) getGeometryReply = nullptr;
    decltype(&xcb_translate_coordinates) translate = nullptr;
    decltype(&xcb_translate_coordinates_reply) translateReply = nullptr;
    decltype(&xcb_get_window_attributes) getAttributes = nullptr;
    decltype(&xcb_get_window_attributes_reply) getAttributesReply = nullptr;
    decltype(&xcb_change_window_attributes) changeAttributes = nullptr;
    decltype(&xcb_get_selection_owner) getSelectionOwner = nullptr;
    decltype(&xcb_get_selection_owner_reply) getSelectionOwnerReply = nullptr;
    decltype(&xcb_query_extension) queryExtension = nullptr;
    decltype(&xcb_query_extension_reply) queryExtensionReply = nullptr;
    decltype(&xcb_get_setup) getSetup = nullptr;
    decltype(&xcb_setup_roots_iterator) roots = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    // Optional: without them, one screen (the root's area) and no word of compositors coming and going.
    RandrGetMonitors getMonitors = nullptr;
    RandrGetMonitorsReply getMonitorsReply = nullptr;
    XFixesQueryVersion xfixesQueryVersion = nullptr;
    XFixesQueryVersionReply xfixesQueryVersionReply = nullptr;
    XFixesSelectSelectionInput selectSelectionInput = nullptr;

    static const BarX11WindowCalls *load()
    {
        static const std::optional<BarX11WindowCalls> calls = []() -> std::optional<BarX11WindowCalls> {
            void *core = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
            BarX11WindowCalls found;
            const bool complete = lookUp(core, "xcb_intern_atom", found.internAtom)
                && lookUp(core, "xcb_intern_atom_reply", found.internAtomReply)
                && lookUp(core, "xcb_get_property", found.getProperty)
                && lookUp(core, "xcb_get_property_reply", found.getPropertyReply)
                && lookUp(core, "xcb_get_property_value", found.propertyValue)
                && lookUp(core, "xcb_get_property_value_length", found.propertyValueLength)
                && lookUp(core, "xcb_change_property", found.changeProperty)
                && lookUp(core, "xcb_delete_property", found.deleteProperty)
                && lookUp(core, "xcb_send_event", found.sendEvent)
                && lookUp(core, "xcb_get_geometry", found.getGeometry)
                && lookUp(core, "xcb_get_geometry_reply", found.getGeometryReply)
                && lookUp(core, "xcb_translate_coordinates", found.translate)
                && lookUp(core, "xcb_translate_coordinates_reply", found.translateReply)
                && lookUp(core, "xcb_get_window_attributes", found.getAttributes)
                && lookUp(core, "xcb_get_window_attributes_reply", found.getAttributesReply)
                && lookUp(core, "xcb_change_window_attributes", found.changeAttributes)
                && lookUp(core, "xcb_get_selection_owner", found.getSelectionOwner)
                && lookUp(core, "xcb_get_selection_owner_reply", found.getSelectionOwnerReply)
                && lookUp(core, "xcb_query_extension", found.queryExtension)
                && lookUp(core, "xcb_query_extension_reply", found.queryExtensionReply)
                && lookUp(core, "xcb_get_setup", found.getSetup)
                && lookUp(core, "xcb_setup_roots_iterator", found.roots)
                && lookUp(core, "xcb_flush", found.flush);
            if (!complete)
                return std::nullopt;
            void *randr = dlopen("libxcb-randr.so.0", RTLD_NOW | RTLD_NOLOAD);
            if (!lookUp(randr, "xcb_randr_get_monitors", found.getMonitors)
                || !lookUp(randr, "xcb_randr_get_monitors_reply", found.getMonitorsReply))
                found.getMonitors = nullptr;
            void *xfixes = dlopen("libxcb-xfixes.so.0", RTLD_NOW | RTLD_NOLOAD);
            if (!lookUp(xfixes, "xcb_xfixes_query_version", found.xfixesQueryVersion)
                || !lookUp(xfixes, "xcb_xfixes_query_version_reply", found.xfixesQueryVersionReply)
                || !lookUp(xfixes, "xcb_xfixes_select_selection_input", found.selectSelectionInput))
                found.selectSelectionInput = nullptr;
            return found;
        }();
        return calls ? &*calls : nullptr;
    }
};

namespace {

// Hands the events Qt reads from its X11 connection to the application's windows reader.
class BarX11EventRelay : public QAbstractNativeEventFilter
{
public:
    explicit BarX11EventRelay(BarX11Windows &windows) : m_windows(windows) { }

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

BarX11Windows *BarX11Windows::current()
{
    static const std::unique_ptr<BarX11Windows> windows = []() -> std::unique_ptr<BarX11Windows> {
        const auto display = BarX11Display::current();
        auto made = display ? forConnection(display->connection()) : nullptr;
        if (made)
            QCoreApplication::instance()->installNativeEventFilter(new BarX11EventRelay(*made));
        return made;
    }();
    return windows.get();
}

std::unique_ptr<BarX11Windows> BarX11Windows::forConnection(xcb_connection_t *connection)
{
    const BarX11WindowCalls *calls = BarX11WindowCalls::load();
    if (!connection || !calls)
        return nullptr;
    return std::unique_ptr<BarX11Windows>(new BarX11Windows(connection, *calls));
}

BarX11Windows::BarX11Windows(xcb_connection_t *connection, const BarX11WindowCalls &calls)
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

xcb_atom_t BarX11Windows::atom(std::string_view name, bool create) const
{
    if (const auto known = m_atoms.find(std::string(name)); known != m_atoms.end())
        return known->second;
    const auto cookie = m_calls.internAtom(m_connection, create ? 0 : 1, static_cast<uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t *reply = m_calls.internAtomReply(m_connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    // Atoms live as long as the server: one round trip per name.
    if (atom != XCB_ATOM_NONE)
        m_atoms.emplace(std::string(name), atom);
    return atom;
}

std::vector<std::uint32_t> BarX11Windows::items(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    if (property == XCB_ATOM_NONE)
        return {};
    xcb_get_property_reply_t *reply = m_calls.getPropertyReply(m_connection,
        m_calls.getProperty(m_connection, 0, window, property, type, 0, largestPropertyItems), nullptr);
    if (!reply)
        return {};
    std::vector<std::uint32_t> values;
    if (reply->type == type && reply->format == 32) {
        const auto count = static_cast<std::size_t>(m_calls.propertyValueLength(reply)) / sizeof(std::uint32_t);
        values.resize(count);
        std::memcpy(values.data(), m_calls.propertyValue(reply), count * sizeof(std::uint32_t));
    }
    free(reply);
    return values;
}

std::optional<std::string> BarX11Windows::text(xcb_window_t window, std::string_view name) const
{
    const xcb_atom_t property = atom(name, false);
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t *reply = m_calls.getPropertyReply(m_connection,
        m_calls.getProperty(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, largestPropertyItems),
        nullptr);
    std::optional<std::string> value;
    if (reply && reply->format == 8 && (reply->type == XCB_ATOM_STRING || reply->type == atom("UTF8_STRING")))
        value = std::string(static_cast<const char *>(m_calls.propertyValue(reply)),
            static_cast<std::size_t>(m_calls.propertyValueLength(reply)));
    free(reply);
    return value;
}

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
    xcb_get_property_reply_t *reply = m_calls.getPropertyReply(m_connection,
        m_calls.getProperty(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const bool present = reply && reply->type != XCB_ATOM_NONE;
    free(reply);
    return present;
}

bool BarX11Windows::supports(std::string_view name) const
{
    const xcb_atom_t wanted = atom(name, false);
    if (wanted == XCB_ATOM_NONE)
        return false;
    const auto supported = items(m_root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), wanted) != supported.end();
}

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

std::optional<QRect> BarX11Windows::frame(xcb_window_t window) const
{
    xcb_get_geometry_reply_t *geometry
        = m_calls.getGeometryReply(m_connection, m_calls.getGeometry(m_connection, window), nullptr);
    if (!geometry)
        return std::nullopt;
    QRect rectangle(0, 0, geometry->width, geometry->height);
    free(geometry);
    xcb_translate_coordinates_reply_t *origin
        = m_calls.translateReply(m_connection, m_calls.translate(m_connection, window, m_root, 0, 0), nullptr);
    if (!origin)
        return std::nullopt;
    rectangle.moveTopLeft(QPoint(origin->dst_x, origin->dst_y));
    free(origin);
    // Left, right, top, bottom: the decorations the window manager adds around the client.
    const auto extents = items(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (extents.size() == 4)
        rectangle.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    return rectangle;
}

std::vector<QRect> BarX11Windows::screens() const
{
    std::vector<QRect> found;
    if (m_calls.getMonitors) {
        RandrMonitorsReply *reply
            = m_calls.getMonitorsReply(m_connection, m_calls.getMonitors(m_connection, m_root, 1), nullptr);
        if (reply) {
            // The monitors follow the reply's fixed part, each with its list of outputs.
            const auto *cursor = reinterpret_cast<const std::uint8_t *>(reply + 1);
            const auto *end = reinterpret_cast<const std::uint8_t *>(reply) + 32 + std::size_t(reply->length) * 4;
            for (std::uint32_t index = 0; index < reply->monitorCount && cursor + sizeof(RandrMonitor) <= end; ++index) {
                RandrMonitor monitor;
                std::memcpy(&monitor, cursor, sizeof monitor);
                const QRect area(monitor.x, monitor.y, monitor.width, monitor.height);
                if (monitor.primary)
                    found.insert(found.begin(), area);
                else
                    found.push_back(area);
                cursor += sizeof(RandrMonitor) + std::size_t(monitor.outputCount) * 4;
            }
            free(reply);
        }
    }
    if (found.empty()) {
        if (const auto whole = frame(m_root))
            found.push_back(*whole);
    }
    return found;
}

std::optional<std::uint32_t> BarX11Windows::wmState(xcb_window_t window) const
{
    const xcb_atom_t state = atom("WM_STATE");
    const auto found = items(window, state, state);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

void BarX11Windows::iconify(xcb_window_t window) const
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_CHANGE_STATE");
    message.data.data32[0] = iconicState;
    m_calls.sendEvent(m_connection, 0, m_root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
}

void BarX11Windows::activate(xcb_window_t window) const
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = pagerSource;
    message.data.data32[1] = XCB_CURRENT_TIME;
    m_calls.sendEvent(m_connection, 0, m_root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
}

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

bool BarX11Windows::offersBlurBehind() const
{
    constexpr std::string_view blur = "_KDE_NET_WM_BLUR_BEHIND_REGION";
    return hasCompositor() && (supports(blur) || hasProperty(m_root, blur));
}

void BarX11Windows::setBlurBehind(xcb_window_t window, const std::vector<QRect> &rectangles) const
{
    const xcb_atom_t property = atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
    if (rectangles.empty()) {
        m_calls.deleteProperty(m_connection, window, property);
        return;
    }
    std::vector<std::uint32_t> values;
    for (const QRect &rectangle : rectangles) {
        values.insert(values.end(), { std::uint32_t(rectangle.x()), std::uint32_t(rectangle.y()),
                                        std::uint32_t(rectangle.width()), std::uint32_t(rectangle.height()) });
    }
    m_calls.changeProperty(m_connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32,
        static_cast<std::uint32_t>(values.size()), values.data());
}

void BarX11Windows::watchRoot()
{
    if (std::exchange(m_watching, true))
        return;
    // The root's event mask is per client and Qt's connection already has one: add to it.
    xcb_get_window_attributes_reply_t *attributes
        = m_calls.getAttributesReply(m_connection, m_calls.getAttributes(m_connection, m_root), nullptr);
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

bool BarX11Windows::handle(const xcb_generic_event_t *event)
{
    if (!m_watching || !event)
        return false;
    const std::uint8_t type = event->response_type & 0x7F;
    bool changed = false;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        changed = notify->window == m_root
            && (notify->atom == atom("_NET_SUPPORTED") || notify->atom == atom("_KDE_NET_WM_BLUR_BEHIND_REGION"));
    } else if (m_selectionEvent && type == *m_selectionEvent) {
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
