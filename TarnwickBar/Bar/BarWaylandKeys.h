#pragma once

#include <Qt>

#include <cstdint>

struct xkb_state;

namespace tarnwick {

// What a Wayland seat's keyboard, as xkbcommon keeps its state, means to Qt.
namespace BarWaylandKeys {

// The modifiers in effect (held, latched or locked) as Qt names them; the logo key is Meta.
Qt::KeyboardModifiers modifiers(xkb_state *state);

// The Qt key of a keysym: named keys by their Qt names, keys that type a character by that
// character in upper case (as Qt numbers letters), anything else Qt::Key_unknown.
int qtKey(uint32_t keysym);

} // namespace BarWaylandKeys

} // namespace tarnwick
