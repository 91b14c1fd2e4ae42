/*
 * Makes the bar's own X11 requests on the connection that Qt opened: focus, properties, window
 * shapes, geometry and raw pixels. A display handle is a connection pointer and a reference to the
 * loaded calls, and owns neither. BarWindowPixels builds on one: forWindow() checks that the
 * window's depth takes RGB32 rows as they are and makes a graphics context, put() sends images
 * through it, and the destructor frees it. Shape changes and pixels end with a flush, while the
 * focus and property methods leave flush() to the caller.
 */
#include <TarnwickBar/Bar/BarX11.h>

#include <TarnwickBar/Bar/BarXcbCalls.h>

#include <QGuiApplication>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

namespace tarnwick {

std::optional<BarX11Display> BarX11Display::current()
{
    // The offscreen platform answers for X11 too, without a connection of its own to draw on.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const BarXcbCalls *calls = BarXcbCalls::load();
    if (!x11 || !x11->connection() || !calls)
        return std::nullopt;
    return BarX11Display(x11->connection(), *calls);
}

void BarX11Display::setInputFocus(std::optional<xcb_window_t> window) const
{
    // The same constant is both the revert mode and, as a window id, the focus that follows the
    // pointer, hence the cast.
    const auto pointerRoot = static_cast<xcb_window_t>(XCB_INPUT_FOCUS_POINTER_ROOT);
    m_calls.setInputFocus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window.value_or(pointerRoot), XCB_CURRENT_TIME);
}

xcb_atom_t BarX11Display::atom(std::string_view name) const
{
    return m_calls.atom(m_connection, name, true);
}

void BarX11Display::replaceProperty(xcb_window_t window, std::string_view name, xcb_atom_t type,
    std::span<const uint32_t> values) const
{
    m_calls.replaceProperty(m_connection, window, atom(name), type, values);
}

void BarX11Display::flush() const
{
    m_calls.flush(m_connection);
}

bool BarX11Display::setInputRegion(xcb_window_t window, const QRegion &region) const
{
    return setShape(barShapeInput, window, region);
}

bool BarX11Display::setBoundingRegion(xcb_window_t window, const QRegion &region) const
{
    return setShape(barShapeBounding, window, region);
}

// Replaces the whole shape of the given kind. An empty region sends no rectangles and leaves an
// empty shape: with the input kind, the window then takes no clicks. True means that the request
// was made, not that the server accepted it.
bool BarX11Display::setShape(std::uint8_t kind, xcb_window_t window, const QRegion &region) const
{
    if (!m_calls.shapeRectangles)
        return false;
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(static_cast<std::size_t>(region.rectCount()));
    for (const QRect &rect : region) {
        rectangles.push_back({ static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
            static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()) });
    }
    m_calls.shapeRectangles(m_connection, barShapeSet, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
        static_cast<uint32_t>(rectangles.size()), rectangles.data());
    flush();
    return true;
}

std::optional<QSize> BarX11Display::windowSize(xcb_window_t window) const
{
    const auto geometry = m_calls.readGeometry(m_connection, window);
    if (!geometry)
        return std::nullopt;
    return QSize(geometry->width, geometry->height);
}

// Asks where the window's own corner (0, 0) lies on the root. For a window at (5, 20) inside a
// frame at (100, 100), the geometry alone would say (5, 20), while the translation gives (105,
// 120).
std::optional<QRect> BarX11Display::windowPlace(xcb_window_t window) const
{
    const auto geometry = m_calls.readGeometry(m_connection, window);
    if (!geometry)
        return std::nullopt;
    // The geometry counts from the window's parent, which a window manager's frame may be.
    const BarXcbReply<xcb_translate_coordinates_reply_t> origin(m_calls.translateReply(
        m_connection, m_calls.translate(m_connection, window, geometry->root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

namespace {

// Whether images of `depth` travel as 32 bits a pixel, least significant byte first: the layout
// of QImage::Format_RGB32 on this machine.
bool takesRgb32(const BarX11Display &display, uint8_t depth)
{
    if constexpr (std::endian::native != std::endian::little)
        return false;
    const BarXcbCalls &calls = display.calls();
    const xcb_setup_t *setup = calls.getSetup(display.connection());
    if (!setup || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    const xcb_format_t *formats = calls.pixmapFormats(setup);
    const int count = calls.pixmapFormatCount(setup);
    return std::any_of(formats, formats + count, [depth](const xcb_format_t &format) {
        // The depth alone does not settle the storage: a server may pack depth 24 into 24 bits a
        // pixel, which RGB32 rows would not fit.
        return format.depth == depth && format.bits_per_pixel == 32 && format.scanline_pad == 32;
    });
}

// What a put-image request carries besides its pixels.
constexpr uint32_t putImageHeaderBytes = 24;

} // namespace

std::unique_ptr<BarWindowPixels> BarWindowPixels::forWindow(
    const BarX11Display &display, xcb_window_t window)
{
    const BarXcbCalls &calls = display.calls();
    xcb_connection_t *connection = display.connection();
    const auto geometry = calls.readGeometry(connection, window);
    if (!geometry)
        return nullptr;
    const uint8_t depth = geometry->depth;
    if ((depth != 24 && depth != 32) || !takesRgb32(display, depth))
        return nullptr;
    // The context suits drawables of this window's depth; the object made below takes it over and
    // frees it.
    const xcb_gcontext_t context = calls.generateId(connection);
    calls.createContext(connection, context, window, 0, nullptr);
    // The limit is counted in units of four bytes.
    const uint32_t largestRequest = calls.largestRequest(connection) * 4;
    return std::unique_ptr<BarWindowPixels>(
        new BarWindowPixels(display, window, context, depth, largestRequest));
}

BarWindowPixels::BarWindowPixels(BarX11Display display, xcb_window_t window, xcb_gcontext_t context,
    uint8_t depth, uint32_t largestRequest)
    : m_display(display)
    , m_window(window)
    , m_context(context)
    , m_depth(depth)
    , m_largestRequest(largestRequest)
{
}

// Needs the connection still open, so the object has to go before Qt's application does.
BarWindowPixels::~BarWindowPixels()
{
    m_display.calls().freeContext(m_display.connection(), m_context);
}

void BarWindowPixels::put(const QImage &pixels) const
{
    const auto rowBytes = static_cast<uint32_t>(pixels.bytesPerLine());
    // An image in another format, or with rows too long for a request, is not drawn. The check
    // also keeps bandRows at 1 or more, without which the loop would not advance.
    if (pixels.format() != QImage::Format_RGB32 || rowBytes == 0
        || m_largestRequest <= putImageHeaderBytes + rowBytes)
        return;
    // A taller image than one request takes goes in bands of whole rows.
    const int bandRows = static_cast<int>((m_largestRequest - putImageHeaderBytes) / rowBytes);
    const BarXcbCalls &calls = m_display.calls();
    // With a limit of 262140 bytes and rows of 7680 (1920 pixels), a band holds 262116 / 7680 = 34
    // rows, so an image 40 rows high goes as 34 rows at top 0 and 6 at top 34.
    for (int top = 0; top < pixels.height(); top += bandRows) {
        const int rows = std::min(bandRows, pixels.height() - top);
        calls.putImage(m_display.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_context,
            static_cast<uint16_t>(pixels.width()), static_cast<uint16_t>(rows), 0,
            static_cast<int16_t>(top), 0, m_depth, rowBytes * static_cast<uint32_t>(rows),
            pixels.constScanLine(top));
    }
    m_display.flush();
}

} // namespace tarnwick
