/*
 * Fills one table of libxcb function pointers for the whole process, and wraps the commonest calls
 * on it. Libraries are searched only if already loaded; the core calls are all required, while
 * RandR, XFixes and Shape may be absent and leave null pointers that callers must test. The
 * reading wrappers send a request and wait for its reply, so each costs a round trip to the X
 * server; the writing one only queues its request.
 */
#include <TarnwickBar/Bar/BarXcbCalls.h>

#include <optional>

#include <dlfcn.h>

namespace tarnwick {

namespace {

// Overwrites `call` even on failure, with null. The library is tested first because glibc takes a
// null handle as RTLD_DEFAULT and would search every global library instead.
template<typename Call> bool lookUpXcbCall(void *library, const char *name, Call &call)
{
    call = library ? reinterpret_cast<Call>(dlsym(library, name)) : nullptr;
    return call != nullptr;
}

std::optional<BarXcbCalls> lookUpXcbCalls()
{
    // RTLD_NOLOAD yields a handle only when the library is already in the process. The handle is
    // never closed, and that reference keeps the library mapped while the table points into it.
    void *core = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    BarXcbCalls found;
    // The chain stops at the first missing name, leaving later pointers null, so a partly filled
    // table must not be returned.
    const bool complete = lookUpXcbCall(core, "xcb_intern_atom", found.internAtom)
        && lookUpXcbCall(core, "xcb_intern_atom_reply", found.internAtomReply)
        && lookUpXcbCall(core, "xcb_get_property", found.getProperty)
        && lookUpXcbCall(core, "xcb_get_property_reply", found.getPropertyReply)
        && lookUpXcbCall(core, "xcb_get_property_value", found.propertyValue)
        && lookUpXcbCall(core, "xcb_get_property_value_length", found.propertyValueLength)
        && lookUpXcbCall(core, "xcb_change_property", found.changeProperty)
        && lookUpXcbCall(core, "xcb_delete_property", found.deleteProperty)
        && lookUpXcbCall(core, "xcb_send_event", found.sendEvent)
        && lookUpXcbCall(core, "xcb_get_geometry", found.getGeometry)
        && lookUpXcbCall(core, "xcb_get_geometry_reply", found.getGeometryReply)
        && lookUpXcbCall(core, "xcb_translate_coordinates", found.translate)
        && lookUpXcbCall(core, "xcb_translate_coordinates_reply", found.translateReply)
        && lookUpXcbCall(core, "xcb_get_window_attributes", found.getAttributes)
        && lookUpXcbCall(core, "xcb_get_window_attributes_reply", found.getAttributesReply)
        && lookUpXcbCall(core, "xcb_change_window_attributes", found.changeAttributes)
        && lookUpXcbCall(core, "xcb_get_selection_owner", found.getSelectionOwner)
        && lookUpXcbCall(core, "xcb_get_selection_owner_reply", found.getSelectionOwnerReply)
        && lookUpXcbCall(core, "xcb_get_input_focus", found.getInputFocus)
        && lookUpXcbCall(core, "xcb_get_input_focus_reply", found.getInputFocusReply)
        && lookUpXcbCall(core, "xcb_query_extension", found.queryExtension)
        && lookUpXcbCall(core, "xcb_query_extension_reply", found.queryExtensionReply)
        && lookUpXcbCall(core, "xcb_generate_id", found.generateId)
        && lookUpXcbCall(core, "xcb_create_gc", found.createContext)
        && lookUpXcbCall(core, "xcb_free_gc", found.freeContext)
        && lookUpXcbCall(core, "xcb_put_image", found.putImage)
        && lookUpXcbCall(core, "xcb_get_setup", found.getSetup)
        && lookUpXcbCall(core, "xcb_setup_roots_iterator", found.roots)
        && lookUpXcbCall(core, "xcb_setup_pixmap_formats", found.pixmapFormats)
        && lookUpXcbCall(core, "xcb_setup_pixmap_formats_length", found.pixmapFormatCount)
        && lookUpXcbCall(core, "xcb_get_maximum_request_length", found.largestRequest)
        && lookUpXcbCall(core, "xcb_flush", found.flush)
        && lookUpXcbCall(core, "xcb_send_request", found.sendRequest)
        && lookUpXcbCall(core, "xcb_set_input_focus", found.setInputFocus)
        && lookUpXcbCall(core, "xcb_grab_key_checked", found.grabKeyChecked)
        && lookUpXcbCall(core, "xcb_ungrab_key", found.ungrabKey)
        && lookUpXcbCall(core, "xcb_request_check", found.requestCheck)
        && lookUpXcbCall(core, "xcb_get_keyboard_mapping", found.getKeyboardMapping)
        && lookUpXcbCall(core, "xcb_get_keyboard_mapping_reply", found.getKeyboardMappingReply)
        && lookUpXcbCall(core, "xcb_get_modifier_mapping", found.getModifierMapping)
        && lookUpXcbCall(core, "xcb_get_modifier_mapping_reply", found.getModifierMappingReply);
    if (!complete)
        return std::nullopt;
    void *randr = dlopen("libxcb-randr.so.0", RTLD_NOW | RTLD_NOLOAD);
    // Clearing `getMonitors` when its reply call is missing lets one null test cover the pair.
    if (!lookUpXcbCall(randr, "xcb_randr_get_monitors", found.getMonitors)
        || !lookUpXcbCall(randr, "xcb_randr_get_monitors_reply", found.getMonitorsReply))
        found.getMonitors = nullptr;
    void *xfixes = dlopen("libxcb-xfixes.so.0", RTLD_NOW | RTLD_NOLOAD);
    // `selectSelectionInput` is looked up last, so it is set only if both version calls were
    // found; test it, not `xfixesQueryVersion`, which can be set alone.
    if (!lookUpXcbCall(xfixes, "xcb_xfixes_query_version", found.xfixesQueryVersion)
        || !lookUpXcbCall(xfixes, "xcb_xfixes_query_version_reply", found.xfixesQueryVersionReply)
        || !lookUpXcbCall(xfixes, "xcb_xfixes_select_selection_input", found.selectSelectionInput))
        found.selectSelectionInput = nullptr;
    void *shape = dlopen("libxcb-shape.so.0", RTLD_NOW | RTLD_NOLOAD);
    lookUpXcbCall(shape, "xcb_shape_rectangles", found.shapeRectangles);
    return found;
}

} // namespace

const BarXcbCalls *BarXcbCalls::load()
{
    // The lookup runs once and a failure is kept too, so the first call must come after libxcb is
    // loaded.
    static const std::optional<BarXcbCalls> calls = lookUpXcbCalls();
    return calls ? &*calls : nullptr;
}

xcb_atom_t BarXcbCalls::atom(xcb_connection_t *connection, std::string_view name, bool create) const
{
    // The protocol's flag means "only if it exists", hence the inversion: `create` true sends 0.
    // The length is sent in 16 bits, so the name needs no terminator but must fit 65535 bytes.
    const auto cookie = internAtom(connection, create ? 0 : 1, static_cast<std::uint16_t>(name.size()), name.data());
    const BarXcbReply<xcb_intern_atom_reply_t> reply(internAtomReply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

BarXcbReply<xcb_get_property_reply_t> BarXcbCalls::readProperty(xcb_connection_t *connection,
    xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t items) const
{
    // Reads from offset 0 without deleting; `items` of 4 fetches at most 16 bytes. A missing
    // property or another type still gives a reply, with an empty value, so a non-null result
    // doesn't prove the property is there.
    return BarXcbReply<xcb_get_property_reply_t>(getPropertyReply(
        connection, getProperty(connection, 0, window, property, type, 0, items), nullptr));
}

// The position in the reply is relative to the parent window, not the root.
BarXcbReply<xcb_get_geometry_reply_t> BarXcbCalls::readGeometry(
    xcb_connection_t *connection, xcb_window_t window) const
{
    return BarXcbReply<xcb_get_geometry_reply_t>(
        getGeometryReply(connection, getGeometry(connection, window), nullptr));
}

void BarXcbCalls::replaceProperty(xcb_connection_t *connection, xcb_window_t window,
    xcb_atom_t property, xcb_atom_t type, std::span<const std::uint32_t> values) const
{
    // With format 32 the length counts items, not bytes: three values are sent as 3, for 12 bytes.
    // An empty span leaves the property present but empty. Nothing is flushed here.
    changeProperty(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
        static_cast<std::uint32_t>(values.size()), values.data());
}

} // namespace tarnwick
