#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

namespace tarnwick {

// The RandR, XFixes and Shape requests the bar makes, declared by their wire layout: the
// extensions' own development headers are not needed to call into the libraries Qt already loaded.
struct BarRandrCookie
{
    unsigned int sequence;
};

struct BarRandrMonitorsReply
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

struct BarXFixesVersionCookie
{
    unsigned int sequence;
};

using BarRandrGetMonitors = BarRandrCookie (*)(xcb_connection_t *, xcb_window_t, std::uint8_t);
using BarRandrGetMonitorsReply
    = BarRandrMonitorsReply *(*)(xcb_connection_t *, BarRandrCookie, xcb_generic_error_t **);
using BarXFixesQueryVersion
    = BarXFixesVersionCookie (*)(xcb_connection_t *, std::uint32_t, std::uint32_t);
using BarXFixesQueryVersionReply
    = void *(*)(xcb_connection_t *, BarXFixesVersionCookie, xcb_generic_error_t **);
using BarXFixesSelectSelectionInput
    = xcb_void_cookie_t (*)(xcb_connection_t *, xcb_window_t, xcb_atom_t, std::uint32_t);
// xcb_shape_rectangles: operation, kind, ordering, window, offset, rectangles.
using BarShapeRectangles = xcb_void_cookie_t (*)(xcb_connection_t *, std::uint8_t, std::uint8_t, std::uint8_t,
    xcb_window_t, std::int16_t, std::int16_t, std::uint32_t, const xcb_rectangle_t *);
constexpr std::uint8_t barShapeSet = 0;
constexpr std::uint8_t barShapeBounding = 0;
constexpr std::uint8_t barShapeInput = 2;

// A reply libxcb allocated, released with free() as libxcb asks.
struct BarXcbFree
{
    void operator()(void *reply) const { std::free(reply); }
};
template<typename Reply> using BarXcbReply = std::unique_ptr<Reply, BarXcbFree>;

// The libxcb calls the bar makes, looked up in the libraries Qt's X11 platform already loaded,
// so nothing else links them.
struct BarXcbCalls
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
    decltype(&xcb_get_input_focus) getInputFocus = nullptr;
    decltype(&xcb_get_input_focus_reply) getInputFocusReply = nullptr;
    decltype(&xcb_query_extension) queryExtension = nullptr;
    decltype(&xcb_query_extension_reply) queryExtensionReply = nullptr;
    decltype(&xcb_generate_id) generateId = nullptr;
    decltype(&xcb_create_gc) createContext = nullptr;
    decltype(&xcb_free_gc) freeContext = nullptr;
    decltype(&xcb_put_image) putImage = nullptr;
    decltype(&xcb_get_setup) getSetup = nullptr;
    decltype(&xcb_setup_roots_iterator) roots = nullptr;
    decltype(&xcb_setup_pixmap_formats) pixmapFormats = nullptr;
    decltype(&xcb_setup_pixmap_formats_length) pixmapFormatCount = nullptr;
    decltype(&xcb_get_maximum_request_length) largestRequest = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    decltype(&xcb_send_request) sendRequest = nullptr;
    // The keyboard: where it goes, and the one shortcut the bar takes on the root.
    decltype(&xcb_set_input_focus) setInputFocus = nullptr;
    decltype(&xcb_grab_key_checked) grabKeyChecked = nullptr;
    decltype(&xcb_ungrab_key) ungrabKey = nullptr;
    decltype(&xcb_request_check) requestCheck = nullptr;
    decltype(&xcb_get_keyboard_mapping) getKeyboardMapping = nullptr;
    decltype(&xcb_get_keyboard_mapping_reply) getKeyboardMappingReply = nullptr;
    decltype(&xcb_get_modifier_mapping) getModifierMapping = nullptr;
    decltype(&xcb_get_modifier_mapping_reply) getModifierMappingReply = nullptr;
    // Optional: without them, one screen (the root's area) and no word of compositors coming and going.
    BarRandrGetMonitors getMonitors = nullptr;
    BarRandrGetMonitorsReply getMonitorsReply = nullptr;
    BarXFixesQueryVersion xfixesQueryVersion = nullptr;
    BarXFixesQueryVersionReply xfixesQueryVersionReply = nullptr;
    BarXFixesSelectSelectionInput selectSelectionInput = nullptr;
    // Optional: without it, a window takes clicks on all of its pixels.
    BarShapeRectangles shapeRectangles = nullptr;

    // None when libxcb is not loaded in this process.
    static const BarXcbCalls *load();

    // XCB_ATOM_NONE when the request fails, or when the name has no atom yet and `create` is false.
    xcb_atom_t atom(xcb_connection_t *connection, std::string_view name, bool create) const;
    // Up to `items` 32-bit units of a window's property of `type` (or XCB_GET_PROPERTY_TYPE_ANY);
    // none when the request fails.
    BarXcbReply<xcb_get_property_reply_t> readProperty(xcb_connection_t *connection,
        xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t items) const;
    // The window's depth and size; none when the request fails.
    BarXcbReply<xcb_get_geometry_reply_t> readGeometry(xcb_connection_t *connection, xcb_window_t window) const;
    // Sets a window's property to 32-bit `values`.
    void replaceProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
        xcb_atom_t type, std::span<const std::uint32_t> values) const;
};

} // namespace tarnwick
